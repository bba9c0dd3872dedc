/*
 * Holds parsed lists and picks service certificates out of them. LoadList is the way in for a URL:
 * it reuses a held or set-aside copy if it can, and otherwise goes through Download and AddList to
 * StoreList. CollectCertificates first loads what the lists of lists point to, then filters by
 * territory, expiry, type and status. Loading can move, replace or erase elements of `lists_`, so
 * references, indexes and views into it must not be relied on afterwards.
 */
#include "validation/trusted_lists/trusted_list_manager.h"

#include <algorithm>

#include "core/configurable_object.h"

namespace vellumark {
namespace {

constexpr std::string_view kXmlListMimeType = "application/vnd.etsi.tsl+xml";

/// The EU's codes for Greece and the United Kingdom are not those of ISO 3166.
std::string_view MapCountryCode(std::string_view code) {
  if (code == "EL") return "GR";
  return code == "UK" ? "GB" : code;
}

// The result borrows the pointer's array, so the pointer must outlive it. A pointer without
// certificates gives an empty array, not a null one, so no signer meets it.
SignatureRequirement PointerRequirement(const TrustedListPointer& pointer) {
  return {.signers = &pointer.signers, .signers_name = "a certificate that its pointer names"};
}

// Here "*" counts anywhere among the patterns, unlike in the territories, where it must stand
// alone.
bool MatchesAny(std::string_view value, const StringArray& patterns) {
  return patterns.Find("*") >= 0 || patterns.Find(value) >= 0;
}

}  // namespace

std::string_view TrustedListManager::OwnerErrorText() const {
  return owner() ? owner()->last_error_text().view() : std::string_view();
}

int TrustedListManager::IndexOfUrl(std::string_view url) const {
  const auto held = std::ranges::find_if(lists_, [url](auto& list) { return list.url == url; });
  return held == lists_.end() ? -1 : static_cast<int>(held - lists_.begin());
}

int TrustedListManager::TakeBack(std::string_view url) {
  const auto kept = std::ranges::find_if(set_aside_, [url](auto& list) { return list.url == url; });
  if (kept == set_aside_.end()) return -1;
  // The list goes to the end, whatever its former place: with two lists held, it gets index 2.
  lists_.push_back(std::move(*kept));
  set_aside_.erase(kept);
  return static_cast<int>(lists_.size() - 1);
}

void TrustedListManager::SetListsAside() {
  // Without this, leftovers of an earlier run would be swapped in as held lists.
  set_aside_.clear();
  std::swap(set_aside_, lists_);
}

// A copy that fails the terms is erased and fetched anew, an expired one is reloaded, and a
// current one ends the call. `url` and the signers must not belong to a held list, since taking
// back or erasing may move or destroy them.
Status TrustedListManager::LoadList(std::string_view url, SignatureRequirement requirement) {
  int index = IndexOfUrl(url);
  if (index < 0) index = TakeBack(url);
  if (index >= 0) {
    const auto held = lists_.begin() + index;
    if (!held->Meets(requirement)) {
      // It came in on easier terms, or its signer has since been withdrawn.
      lists_.erase(held);
    } else if (held->IsExpired(*this)) {
      VM_TRY(Log(1, Concat("Found cached but expired TSL for ", url)));
      return ReloadList(static_cast<size_t>(index), requirement);
    } else {
      return Log(1, Concat("Found cached TSL for ", url));
    }
  }
  ByteString data;
  VM_TRY(Download(url, data));
  return AddList(url, data, requirement);
}

Status TrustedListManager::ReloadList(size_t index, SignatureRequirement requirement) {
  // A copy: storing the new list replaces the one at the index.
  const ByteString url = lists_[index].url;
  ByteString data;
  // This may yield the same expired copy from a cache; AddList notices that and calls
  // RefreshExpired.
  VM_TRY(Download(url, data));
  return AddList(url, data, requirement);
}

// The first matching pointer decides. The result may borrow from `lists_`, so it holds only until
// the lists change.
SignatureRequirement TrustedListManager::RequirementOf(const TrustedList& list) const {
  for (const TrustedList& other : lists_) {
    for (const TrustedListPointer& pointer : other.pointers) {
      if (pointer.location == list.url) return PointerRequirement(pointer);
    }
  }
  return SignersRequirement();
}

Status TrustedListManager::RefreshExpiredLists() {
  StringArray reloaded;
  // A reload may replace, add or drop lists, so the walk starts over after each one.
  for (size_t i = 0; i < lists_.size();) {
    const TrustedList& list = lists_[i];
    // The record of reloaded URLs is what ends the loop. With A current and B and C expired, B is
    // reloaded and the walk restarts; B is now skipped even if still outdated, and C gets its
    // turn.
    if (list.url.empty() || reloaded.Find(list.url) >= 0 || !list.IsExpired(*this)) {
      ++i;
      continue;
    }
    reloaded.Append(list.url);
    // The signers may belong to a list that the reload replaces.
    StringArray signers;
    SignatureRequirement requirement = RequirementOf(list);
    if (requirement.signers) {
      signers = *requirement.signers;
      requirement.signers = &signers;
    }
    VM_TRY(ReloadList(i, requirement));
    i = 0;
  }
  return Status::Ok();
}

Status TrustedListManager::AddList(std::string_view url, std::string_view data,
                                   SignatureRequirement requirement) {
  TrustedList list;
  list.url = url;
  VM_TRY(list.Parse(data, requirement, owner()));
  // Tests the argument and not `list.url`, which Parse may have filled from a file's distribution
  // point.
  if (!url.empty() && list.IsExpired(*this)) {
    ByteString fresh;
    VM_TRY(RefreshExpired(url, fresh));
    // Parse appends to the arrays, so the second copy needs a new list. Its expiry is not tested
    // again: an outdated one is stored, and CollectCertificates passes over it.
    list = TrustedList();
    list.url = url;
    VM_TRY(list.Parse(fresh, requirement, owner()));
  }
  VM_TRY(Log(2, Concat("TSL info: ", list.Dump())));
  StoreList(std::move(list));
  return Status::Ok();
}

void TrustedListManager::StoreList(TrustedList list) {
  // A file is read again for every validation, and must not pile up for want of a URL.
  const auto held = std::ranges::find_if(lists_, [&list](const TrustedList& other) {
    // A list with a URL replaces its predecessor in place and keeps its position; one without
    // replaces only an identical list.
    return list.url.empty() ? other == list : other.url == list.url;
  });
  (held == lists_.end() ? lists_.emplace_back() : *held) = std::move(list);
}

bool TrustedListManager::IsTerritoryAccepted(std::string_view territory) const {
  // Only the list's code is mapped, so the setting must use the ISO form: "GR" accepts a list
  // marked "EL", but a setting of "EL" does not. With no territories set, nothing is accepted.
  return (territories_.size() == 1 && territories_.GetItem(0) == "*") ||
         territories_.Find(MapCountryCode(territory)) >= 0;
}

Status TrustedListManager::ProcessPointers() {
  // Copies, since loading changes the lists.
  ObjectArray<TrustedListPointer> pointers;
  // Pointers are gathered once, before any loading, so those of lists that arrive below are not
  // followed in this call.
  for (const TrustedList& list : lists_) {
    if (!list.IsListOfLists()) continue;
    std::ranges::copy_if(list.pointers, std::back_inserter(pointers), [this](const auto& pointer) {
      return IsTerritoryAccepted(pointer.territory) && !pointer.location.empty() &&
             (pointer.mime_type.empty() || pointer.mime_type == kXmlListMimeType);
    });
  }
  for (const TrustedListPointer& pointer : pointers) {
    const Status status = LoadList(pointer.location, PointerRequirement(pointer));
    if (status == error::kInterrupted) return status;
    if (status.ok()) continue;
    // One list that fails does not stop the others unless the answer to this report says so.
    VM_TRY(FireError(Concat("Failed to process TSLLocation ", pointer.location,
                            " due to error: ", OwnerErrorText())));
  }
  return Status::Ok();
}

Status TrustedListManager::CollectCertificates(const StringArray& types,
                                               const StringArray& statuses,
                                               ByteString& certificates) {
  VM_TRY(ProcessPointers());
  certificates.Clear();
  for (const TrustedList& list : lists_) {
    // Expiry is tested here as well, since lists from files and failed or outdated reloads can
    // leave expired ones held.
    if (!IsTerritoryAccepted(list.territory) || list.IsExpired(*this)) continue;
    for (const TrustedListService& service : list.services) {
      if (!MatchesAny(service.type, types) || !MatchesAny(service.status, statuses)) continue;
      for (const std::string_view pem : service.certificates) {
        certificates.Append(pem);
        // The stored PEM has no final line end, and without one the next BEGIN line would run on
        // from this END line.
        certificates.Append("\r\n");
      }
    }
  }
  return Status::Ok();
}

// A service must match in both type and status: a CA/QC service whose status is "withdrawn"
// contributes nothing.
Status TrustedListManager::CollectQualifiedCertificates(ByteString& certificates) {
  // ETSI TS 119 612 sections 5.5.1.1 and 5.5.4.
  const StringArray types = {
      "http://uri.etsi.org/TrstSvc/Svctype/CA/QC",
      "http://uri.etsi.org/TrstSvc/Svctype/Certstatus/OCSP/QC",
      "http://uri.etsi.org/TrstSvc/Svctype/Certstatus/CRL/QC",
      "http://uri.etsi.org/TrstSvc/Svctype/TSA/QTST",
      "http://uri.etsi.org/TrstSvc/Svctype/EDS/Q",
      "http://uri.etsi.org/TrstSvc/Svctype/EDS/REM/Q",
      "http://uri.etsi.org/TrstSvc/Svctype/PSES/Q",
      "http://uri.etsi.org/TrstSvc/Svctype/QESValidation/Q",
      "http://uri.etsi.org/TrstSvc/Svctype/RemoteQSCDManagement/Q",
  };
  const StringArray statuses = {
      "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/granted",
      "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/recognisedatnationallevel",
  };
  return CollectCertificates(types, statuses, certificates);
}

}  // namespace vellumark
