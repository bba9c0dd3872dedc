#pragma once

#include <string_view>

#include "core/owned_object.h"
#include "validation/trusted_lists/trusted_list.h"

namespace vellumark {

/// Keeps trusted lists until they expire, follows the pointers of lists of lists, and selects the
/// certificates of services. The derived class says where lists come from and where reports go.
class TrustedListManager : public OwnedObject, protected TrustedListEvents {
 public:
  using OwnedObject::OwnedObject;

  /// ISO 3166 codes, or "*" alone for all. Lists and pointers of other territories are passed over.
  void SetTerritories(const StringArray& territories) { territories_ = territories; }

  /// The certificates (DER) that may sign a list that a URL names and no pointer does, such as the
  /// EU's list of lists: nothing else vouches for it, whether it came over HTTPS, over HTTP or out
  /// of the download cache. `name` says who they are in a refusal.
  void SetSigners(StringArray signers, std::string_view name) {
    signers_ = std::move(signers);
    signers_name_.Assign(name);
  }
  const StringArray& GetSigners() const { return signers_; }
  /// What is asked of such a list.
  SignatureRequirement SignersRequirement() const {
    return {.signers = &signers_, .signers_name = signers_name_.view()};
  }

  /// The lists held, in the order they were first stored.
  const ObjectArray<TrustedList>& GetLists() const { return lists_; }

  /// The index of the held list whose URL is `url`, byte for byte, or -1.
  int IndexOfUrl(std::string_view url) const;
  /// Downloads the list unless a current copy that meets `requirement` is held or set aside.
  Status LoadList(std::string_view url, SignatureRequirement requirement);
  /// Parses and stores a list, in place of any with its URL. `url` is empty for one from a file.
  virtual Status AddList(std::string_view url, std::string_view data,
                         SignatureRequirement requirement);
  /// A list that no URL names, such as one read from a file: it is never fetched again.
  Status AddListFromData(std::string_view data, SignatureRequirement requirement = {}) {
    return AddList({}, data, requirement);
  }

  /// Loads again every held list with a URL whose NextUpdate has passed, each at most once a
  /// call, since a server may go on serving an outdated copy. The first error ends the walk.
  Status RefreshExpiredLists();

  /// Starts the lists that count anew: those held are set aside and count again only once they are
  /// loaded again, which takes them back without a download. So a list that the caller no longer
  /// names, or that no list of lists points to any more, vouches for no one.
  void SetListsAside();
  /// Forgets the lists set aside and not taken back.
  void DropListsSetAside() { set_aside_.clear(); }

  /// Loads what the lists of lists point to, then gives, as PEM, the certificates of the services
  /// in current lists whose type and status URIs are among those given; "*" stands for any.
  Status CollectCertificates(const StringArray& types, const StringArray& statuses,
                             ByteString& certificates);
  /// Those of qualified services that are granted or recognised at national level.
  Status CollectQualifiedCertificates(ByteString& certificates);
  /// Those of every service, whatever its type and status.
  Status CollectAllCertificates(ByteString& certificates) {
    return CollectCertificates({"*"}, {"*"}, certificates);
  }

 protected:
  virtual Status Download(std::string_view url, ByteString& data) = 0;
  /// Fetches a list again because what Download gave has expired.
  virtual Status RefreshExpired(std::string_view url, ByteString& data) = 0;

  std::string_view OwnerErrorText() const;

 private:
  /// Downloads the held list's URL again and stores what comes, on the terms given.
  Status ReloadList(size_t index, SignatureRequirement requirement);
  /// The terms a held list came in on: the signers that a list of lists names for its URL, or else
  /// those of SetSigners.
  SignatureRequirement RequirementOf(const TrustedList& list) const;
  /// Holds again the list set aside for `url`, and gives its index, or -1.
  int TakeBack(std::string_view url);
  void StoreList(TrustedList list);
  bool IsTerritoryAccepted(std::string_view territory) const;
  Status ProcessPointers();

  ObjectArray<TrustedList> lists_;
  ObjectArray<TrustedList> set_aside_;
  StringArray territories_;
  StringArray signers_;
  ByteString signers_name_ = "an accepted certificate";
};

}  // namespace vellumark
