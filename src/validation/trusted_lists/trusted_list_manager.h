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

  /// The lists held, in the order they were first stored.
  const ObjectArray<TrustedList>& GetLists() const { return lists_; }

  /// The index of the held list whose URL is `url`, byte for byte, or -1.
  int IndexOfUrl(std::string_view url) const;
  /// Downloads the list unless a current copy that meets `requirement` is held.
  Status LoadList(std::string_view url, SignatureRequirement requirement = {});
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
  /// a signature if it had one.
  SignatureRequirement RequirementOf(const TrustedList& list) const;
  void StoreList(TrustedList list);
  bool IsTerritoryAccepted(std::string_view territory) const;
  Status ProcessPointers();

  ObjectArray<TrustedList> lists_;
  StringArray territories_;
};

}  // namespace vellumark
