// Signs, verifies, encrypts and decrypts through the C interface, beside pdfsig and qpdf.
//
// The peers are programs, so the library is measured as one too: this program runs itself as
// `peers_bench JOB INPUT OUTPUT [SETTING]...`. Times are CPU times, the least of a few runs.
// `peers_bench DOCUMENT` measures only the document of that name: "100MB", "pages" (20,000 and
// 80,000, with the growth from one to the other), "fields" (the same with a text field on every
// page), "stream" (one page whose content stream is 200 MB) or "one". `peers_bench prepare
// DOCUMENT FOLDER` ("100MB", "20000" or "80000" pages, or "20000fields" or "80000fields") writes
// that document, the signer's key as signer.pfx and in an NSS folder, and the signed and
// encrypted forms into FOLDER, and prints each job's command beside its peer's, so that a job can
// be timed as a whole process with the tools one trusts.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vellumark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/pki.h"

namespace vellumark {
namespace {

constexpr char kPassword[] = "secret";

/// A handle of one component. A call that fails throws.
template <auto Create, auto Destroy, auto GetValue, auto SetValue, auto Invoke, auto LastError>
class Component {
 public:
  Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  ~Component() { Destroy(handle_); }

  int Get(int property) {
    return VELLUMARK_AS_INT(GetValue(handle_, property, 0, nullptr, nullptr));
  }
  void Set(int property, int number) {
    Check(SetValue(handle_, property, 0, VELLUMARK_INT(number), 0));
  }
  void Set(int property, const std::string& text) {
    Check(SetValue(handle_, property, 0, text.c_str(), static_cast<int>(text.size())));
  }
  void Do(int method, std::string argument = "") {
    void* argv[2] = {argument.data(), nullptr};
    int lengths[2] = {};
    Check(Invoke(handle_, method, argument.empty() ? 0 : 1, argv, lengths, nullptr));
  }

 private:
  void Check(int code) {
    if (code) throw std::runtime_error(std::to_string(code) + ": " + LastError(handle_));
  }

  void* handle_ = Create(nullptr, nullptr, nullptr, 0);
};

#define COMPONENT(C)                                                              \
  Component<Vellumark_##C##_Create, Vellumark_##C##_Destroy, Vellumark_##C##_Get, \
            Vellumark_##C##_Set, Vellumark_##C##_Do, Vellumark_##C##_GetLastError>
using Signer = COMPONENT(PDFSign);

struct Job {
  std::string input;
  std::string output;
  std::vector<std::string> settings;
};

void OpenPfx(Signer& signer) {
  signer.Set(VM_SIGN_SIGNING_CERT + VM_CERT_STORE_TYPE, cstPFXFile);
  signer.Set(VM_SIGN_SIGNING_CERT + VM_CERT_STORE, "signer.pfx");
  signer.Set(VM_SIGN_SIGNING_CERT + VM_CERT_STORE_PASSWORD, kPassword);
  signer.Set(VM_SIGN_SIGNING_CERT + VM_CERT_SUBJECT, "*");
}

void Sign(const Job& job) {
  Signer signer;
  OpenPfx(signer);
  signer.Set(VM_SIGN_VALIDATION_POLICY, vpNone);
  signer.Set(VM_SIGN_INPUT_FILE, job.input);
  signer.Set(VM_SIGN_OUTPUT_FILE, job.output);
  for (const std::string& setting : job.settings) signer.Do(VM_SIGN_DO_CONFIG, setting);
  signer.Do(VM_SIGN_DO_SIGN);
}

void Verify(const Job& job) {
  COMPONENT(PDFVerify) verifier;
  verifier.Set(VM_VERIFY_VALIDATION_POLICY, vpNone);
  verifier.Set(VM_VERIFY_INPUT_FILE, job.input);
  verifier.Do(VM_VERIFY_DO_VERIFY);
  if (verifier.Get(VM_VERIFY_SIGNATURE_COUNT) != 1 ||
      verifier.Get(VM_VERIFY_SIGNATURE + VM_SIGNATURE_VALIDATION_RESULT) != svrValid) {
    throw std::runtime_error("the signature is not valid");
  }
}

void Encrypt(const Job& job) {
  COMPONENT(PDFEncrypt) encryptor;
  encryptor.Set(VM_ENCRYPT_PASSWORD, kPassword);
  encryptor.Set(VM_ENCRYPT_INPUT_FILE, job.input);
  encryptor.Set(VM_ENCRYPT_OUTPUT_FILE, job.output);
  encryptor.Do(VM_ENCRYPT_DO_ENCRYPT);
}

void Decrypt(const Job& job) {
  COMPONENT(PDFDecrypt) decryptor;
  decryptor.Set(VM_DECRYPT_PASSWORD, kPassword);
  decryptor.Set(VM_DECRYPT_INPUT_FILE, job.input);
  decryptor.Set(VM_DECRYPT_OUTPUT_FILE, job.output);
  decryptor.Do(VM_DECRYPT_DO_DECRYPT);
}

void RunJob(const std::string& name, const Job& job) {
  if (name == "sign") return Sign(job);
  if (name == "verify") return Verify(job);
  if (name == "encrypt") return Encrypt(job);
  if (name == "decrypt") return Decrypt(job);
  throw std::runtime_error("no such job: " + name);
}

/// Each page has one content stream. Above a line of drawing, the stream is filled with bytes that
/// do not compress, in a comment, as a scan's would not. With `fields`, each page also has a text
/// field whose widget is the field itself, listed in the form's Fields and in the page's Annots.
void WriteDocument(const std::string& path, int pages, size_t filler, bool fields = false) {
  std::ofstream out(path, std::ios::binary);
  std::vector<long> offsets;
  const auto add = [&](const std::string& body) {
    offsets.push_back(out.tellp());
    out << offsets.size() << " 0 obj\n" << body << "\nendobj\n";
  };
  const auto reference = [](int number) { return std::to_string(number) + " 0 R "; };
  const int per_page = fields ? 3 : 2;
  const int form = 3 + per_page * pages;

  out << "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  add("<< /Type /Catalog /Pages 2 0 R " + (fields ? "/AcroForm " + reference(form) : "") + ">>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += reference(3 + per_page * i);
  add("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
  std::mt19937 random;
  std::string listed;
  for (int i = 0; i < pages; ++i) {
    const int page = 3 + per_page * i;
    add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << >> /Contents " +
        reference(page + 1) + (fields ? "/Annots [" + reference(page + 2) + "] " : "") + ">>");
    std::string content = "0 0 1 rg 10 10 50 50 re f %";
    std::generate_n(std::back_inserter(content), filler,
                    [&] { return static_cast<char>(14 + random() % 242); });
    add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    if (!fields) continue;
    const std::string name = std::to_string(i + 1);
    add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (field" + name + ") /V (value " + name +
        ") /DA (/Helv 10 Tf 0 g) /F 4 /Rect [100 700 300 720] /P " + reference(page) +
        "/MK << /BC [0 0 1] >> >>");
    listed += reference(page + 2);
  }
  if (fields) add("<< /Fields [" + listed + "] /DA (/Helv 0 Tf 0 g) >>");

  const long table = out.tellp();
  out << "xref\n0 " << offsets.size() + 1 << "\n0000000000 65535 f \n";
  for (const long offset : offsets)
    out << std::setfill('0') << std::setw(10) << offset << " 00000 n \n";
  out << "trailer\n<< /Size " << offsets.size() + 1 << " /Root 1 0 R >>\nstartxref\n"
      << table << "\n%%EOF\n";
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

struct Cost {
  double milliseconds = 1e9;
  double megabytes = 0;
};

/// Of a command that may write out.pdf.
Cost Measure(const std::string& command) {
  constexpr int kRuns = 3;
  Cost cost;
  for (int run = 0; run < kRuns; ++run) {
    std::filesystem::remove("out.pdf");
    const pid_t child = fork();
    if (child == 0) {
      dup2(open("/dev/null", O_WRONLY), STDOUT_FILENO);
      execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), nullptr);
      _exit(EXIT_FAILURE);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || status != 0) {
      throw std::runtime_error("failed: " + command);
    }
    const auto ms = [](timeval time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
    cost.milliseconds = std::min(cost.milliseconds, ms(usage.ru_utime) + ms(usage.ru_stime));
    cost.megabytes = std::max(cost.megabytes, usage.ru_maxrss / 1024.0);
  }
  return cost;
}

struct Row {
  std::string job;
  Cost ours, peer;
};

void PrintRow(const char* document, const char* job, Cost ours, Cost peer) {
  std::printf("| %-12s | %-22s | %7.0f ms | %7.0f ms | %5.2f | %6.0f MB | %6.0f MB |\n", document,
              job, ours.milliseconds, peer.milliseconds, ours.milliseconds / peer.milliseconds,
              ours.megabytes, peer.megabytes);
  std::fflush(stdout);
}

/// Both sides verify and decrypt what the library wrote.
std::vector<Row> Compare(const test::Pki& pki, const char* document) {
  std::vector<Row> rows;
  const auto row = [&](const char* job, Cost ours, Cost peer) {
    PrintRow(document, job, ours, peer);
    rows.push_back({job, ours, peer});
  };
  const std::string self = test::Quote(std::filesystem::read_symlink("/proc/self/exe").string());
  const std::string password = kPassword;
  const std::string qpdf = "qpdf --stream-data=preserve ";

  Cost peer = Measure("pdfsig -nssdir nss -add-signature -nick signer in.pdf out.pdf 2>&1");
  // The file is in a standard layout, so each way only appends, as pdfsig does.
  const std::string sign = self + " sign in.pdf out.pdf";
  row("sign, ReassembleMode=2", Measure(sign + " ReassembleMode=2"), peer);
  row("sign, TempPath", Measure(sign + " TempPath=."), peer);
  row("sign", Measure(sign), peer);
  std::filesystem::rename("out.pdf", "signed.pdf");
  if (pki.Run("pdfsig -nssdir nss -nocert signed.pdf").find("is Valid") == std::string::npos) {
    throw std::runtime_error("pdfsig refuses the signature");
  }
  peer = Measure("pdfsig -nssdir nss -nocert signed.pdf");
  row("verify", Measure(self + " verify signed.pdf -"), peer);

  peer = Measure(qpdf + "--encrypt " + password + " " + password + " 256 -- in.pdf out.pdf");
  row("encrypt", Measure(self + " encrypt in.pdf out.pdf"), peer);
  std::filesystem::rename("out.pdf", "encrypted.pdf");
  peer = Measure(qpdf + "--decrypt --password=" + password + " encrypted.pdf out.pdf");
  row("decrypt", Measure(self + " decrypt encrypted.pdf out.pdf"), peer);
  return rows;
}

/// How much each job costs on the larger document, as a multiple of the smaller.
void PrintGrowth(const std::vector<Row>& small, const std::vector<Row>& large) {
  std::puts(
      "\n| Growth, 80,000 / 20,000 pages | Time | Peer's | Memory | Peer's |\n"
      "|-------------------------------|-----:|-------:|-------:|-------:|");
  for (size_t i = 0; i < small.size() && i < large.size(); ++i) {
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    const Row& a = small[i];
    const Row& b = large[i];
    std::printf("| %-29s | %4.2f | %6.2f | %6.2f | %6.2f |\n", a.job.c_str(),
                ratio(b.ours.milliseconds, a.ours.milliseconds),
                ratio(b.peer.milliseconds, a.peer.milliseconds),
                ratio(b.ours.megabytes, a.ours.megabytes),
                ratio(b.peer.megabytes, a.peer.megabytes));
  }
}

template <typename Work>
double LeastMilliseconds(Work work) {
  constexpr int kRuns = 20;
  double least = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    std::filesystem::remove("out.pdf");
    const double start = test::CpuSeconds();
    work();
    least = std::min(least, test::CpuSeconds() - start);
  }
  return least * 1e3;
}

/// What a signature costs beyond opening the key, without the start of a process.
void CompareWithOpeningPfx() {
  const double opening = LeastMilliseconds([] {
    Signer signer;
    OpenPfx(signer);
  });
  const double signing = LeastMilliseconds([] { Sign({"in.pdf", "out.pdf"}); });
  std::printf("\nOne page, PFX opened and signed: %.2f ms, %.2f times opening the PFX (%.2f ms)\n",
              signing, signing / opening, opening);
}

/// The signer's key as signer.pfx, and in the folder nss for pdfsig, in the current folder.
void MakeSigner(const test::Pki& pki) {
  pki.Issue("signer");
  pki.Pfx("signer", kPassword, "-name signer");
  pki.Run(std::string("mkdir nss && certutil -N -d nss --empty-password && ") +
          "pk12util -i signer.pfx -d nss -W " + kPassword);
}

void Prepare(std::string_view document, const std::string& folder) {
  const std::filesystem::path target = std::filesystem::absolute(folder);
  const std::string self = test::Quote(std::filesystem::read_symlink("/proc/self/exe").string());
  const test::Pki pki;
  std::filesystem::current_path(pki.path());
  MakeSigner(pki);
  if (document == "100MB") {
    WriteDocument("in.pdf", 100, 1'000'000);
  } else if (document == "20000" || document == "80000") {
    WriteDocument("in.pdf", std::stoi(std::string(document)), 0);
  } else if (document == "20000fields" || document == "80000fields") {
    WriteDocument("in.pdf", std::stoi(std::string(document)), 0, true);
  } else {
    throw std::runtime_error("no such document: " + std::string(document));
  }
  Sign({"in.pdf", "signed.pdf"});
  Encrypt({"in.pdf", "encrypted.pdf"});
  std::filesystem::create_directories(target);
  std::filesystem::copy(
      pki.path(), target,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const std::string password = kPassword;
  const std::string qpdf = "qpdf --stream-data=preserve ";
  std::printf(
      "in %s:\n"
      "sign:    %s sign in.pdf out.pdf\n"
      "         pdfsig -nssdir nss -add-signature -nick signer in.pdf out.pdf\n"
      "verify:  %s verify signed.pdf -\n"
      "         pdfsig -nssdir nss -nocert signed.pdf\n"
      "encrypt: %s encrypt in.pdf out.pdf\n"
      "         %s--encrypt %s %s 256 -- in.pdf out.pdf\n"
      "decrypt: %s decrypt encrypted.pdf out.pdf\n"
      "         %s--decrypt --password=%s encrypted.pdf out.pdf\n",
      target.c_str(), self.c_str(), self.c_str(), self.c_str(), qpdf.c_str(), password.c_str(),
      password.c_str(), self.c_str(), qpdf.c_str(), password.c_str());
}

void CompareAll(std::string_view only) {
  const auto wanted = [&](std::string_view document) { return only.empty() || only == document; };
  const test::Pki pki;
  std::filesystem::current_path(pki.path());
  MakeSigner(pki);

  std::puts(
      "| Document     | Job                    | Vellumark  | Peer       | Ratio | Memory    | "
      "Peer's    |");
  std::puts(
      "|--------------|------------------------|-----------:|-----------:|------:|----------:|-----"
      "-----:|");
  if (wanted("100MB")) {
    WriteDocument("in.pdf", 100, 1'000'000);
    Compare(pki, "100 MB");
  }
  if (wanted("pages")) {
    WriteDocument("in.pdf", 20'000, 0);
    const std::vector<Row> small = Compare(pki, "20,000 pages");
    WriteDocument("in.pdf", 80'000, 0);
    PrintGrowth(small, Compare(pki, "80,000 pages"));
  }
  if (wanted("fields")) {
    WriteDocument("in.pdf", 20'000, 0, true);
    const std::vector<Row> small = Compare(pki, "20,000 fields");
    WriteDocument("in.pdf", 80'000, 0, true);
    PrintGrowth(small, Compare(pki, "80,000 fields"));
  }
  if (wanted("stream")) {
    // One content stream of 200 MB: what a job holds of a stream shows in its memory.
    WriteDocument("in.pdf", 1, 200'000'000);
    Compare(pki, "200 MB stream");
  }
  if (wanted("one")) {
    WriteDocument("in.pdf", 1, 0);
    Compare(pki, "one page");
    CompareWithOpeningPfx();
  }
}

}  // namespace
}  // namespace vellumark

int main(int argc, char** argv) try {
  if (argc == 4 && std::string_view(argv[1]) == "prepare") {
    vellumark::Prepare(argv[2], argv[3]);
  } else if (argc >= 4) {
    vellumark::RunJob(argv[1], {argv[2], argv[3], {argv + 4, argv + argc}});
  } else {
    vellumark::CompareAll(argc == 2 ? argv[1] : "");
  }
  return EXIT_SUCCESS;
} catch (const std::exception& failure) {
  std::fprintf(stderr, "%s\n", failure.what());
  return EXIT_FAILURE;
}
