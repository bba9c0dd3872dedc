#pragma once

#include <deque>
#include <memory>

#include "appearance/signature_appearance.h"
#include "certs/certificate.h"
#include "core/data_stream.h"
#include "net/connection_settings.h"

/// What a host sets on a PDF engine, with the defaults that a reset restores. An int that stands
/// for an enumeration holds whatever the host gave.
namespace vellumark {

/// An event handler may grow a list while the engine refers to its items.
using CertificateList = std::deque<Certificate>;

/// Of stream, file and data, the first that is set counts.
struct IoSettings {
  DataStream* input_stream = nullptr;
  ByteString input_file;
  /// Shared with the open document, which the host may outlive by setting the next input.
  std::shared_ptr<const ByteString> input_data = std::make_shared<ByteString>();
  DataStream* output_stream = nullptr;
  ByteString output_file;
  ByteString output_data;
  bool overwrite = false;
  bool close_input_stream = true;
  bool close_output_stream = true;
  /// Whether Close saves: 0 never, 1 always, else when something was changed.
  int save_changes = 2;
  /// 1 rewrites the file, 2 updates it, else the document decides.
  int reassemble_mode = 0;

  bool enforce_pdfa = false;
  int pdfa_policy = 0;
  int pdfa_level = 3;
  /// The upper-right corner of the MediaBox of the pages of a new document and of pages that the
  /// editing engines insert; 0 keeps what the template page has.
  double default_page_width = 0;
  double default_page_height = 0;
};

/// What a document is encrypted with, beside its passwords or recipient.
struct EncryptionOptions {
  ByteString algorithm = "AES256";
  int rc4_key_bits = 128;
  bool hardened_key_generation = true;
  bool encrypt_metadata = true;
  int permissions = 0;
  bool use_oaep = false;
  ByteString oaep_mgf1_hash_algorithm = "SHA256";
  ByteString oaep_rsa_hash_algorithm = "SHA256";
  ByteString oaep_params;

  friend bool operator==(const EncryptionOptions&, const EncryptionOptions&) = default;
};

struct EncryptionSettings : EncryptionOptions {
  ByteString password;
  ByteString owner_password;
  Certificate encryption_cert;
  Certificate decryption_cert;
};

/// Numbers stay texts until a signature is made.
struct WidgetSettings {
  ByteString width = "70";
  ByteString height = "70";
  ByteString offset_x = "0";
  ByteString offset_y = "0";
  ByteString pages;
  ByteString font_name;
  ByteString font_dir;
  bool invisible = false;
  /// All that has no text above.
  SignatureAppearance appearance;
};

struct SigningSettings {
  Certificate signing_cert;
  int type = 0;
  int profile = 0;
  /// The index of the empty field to fill; negative for a new field.
  int field = -1;
  ByteString hash_algorithm = "SHA256";
  bool use_pss = false;
  bool detached = true;

  ByteString author_name;
  ByteString claimed_signing_time;
  ByteString reason;
  ByteString contact_info;
  ByteString full_signature_name;
  ByteString filter_name;
  int text_obj_encoding = 0;
  int signature_options = 0;
  int extra_space = 0;
  int extension_identifier_mode = 0;
  int assembly_options = 1;
  int add_output_intents = 0;

  ByteString custom_profile;
  ByteString policy_id;
  ByteString policy_hash;
  ByteString policy_hash_algorithm;
  ByteString custom_signed_attributes;
  bool use_undef_ber_encoding = false;

  int include_signing_chain = 1;
  int include_revocation_info = 1;
  bool include_known_revocation_info = false;
  bool compress_dss = true;
  int update_kind = 0;
  /// Negative for the last signature.
  int update_index = -1;

  int remote_signature_method = 0;
  ByteString remote_signature_data;
};

struct TimestampSettings {
  ByteString server;
  /// Empty for that of the signature.
  ByteString hash_algorithm;
  bool ignore_failure = false;
  ByteString tls_cert_store;
  int tls_cert_store_type = 0;
  ByteString tls_cert_store_password;
  ByteString tls_cert_subject;
};

struct TrustSettings {
  CertificateList trusted_certs;
  CertificateList known_certs;
  CertificateList blocked_certs;
  int policy = 1;
  int revocation_check = 6;
  int trust_sources = 3;
  ByteString trusted_lists = "%EUTL%";
  /// TrustedListSigningCerts, PEM: who may sign the lists that trusted_lists names by URL.
  ByteString trusted_list_signing_certs;
  int flags = 0;
  ByteString time;
  int grace_period = 0;
  ByteString ocsp_hash_algorithm = "SHA1";
  bool prefer_embedded_revocation_info = true;
  bool cache_revocation_info = true;
  /// CheckRevocationOfUntrustedChains: fetch revocation data also for a chain that reaches no
  /// trust anchor.
  bool check_untrusted_revocation = false;
};

struct NetworkSettings {
  bool offline_mode = false;
  int retry_count = 0;
  int retry_interval = 0;
  /// The Firewall and Proxy properties write here, and every download reads this object.
  ConnectionSettings connection;
};

struct EngineSettings {
  IoSettings document;
  EncryptionSettings encryption;
  SigningSettings signing;
  WidgetSettings widget;
  TimestampSettings timestamp;
  TrustSettings validation;
  NetworkSettings network;
};

}  // namespace vellumark
