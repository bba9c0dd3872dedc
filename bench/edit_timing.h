#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "components/edit/edit_engine.h"
#include "support/tools.h"

// What the benchmarks of PDFEdit beside qpdf share: an engine opened as a host opens it, and a
// time of ours and of qpdf's taken in each run.
namespace vellumark {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline void Check(ConfigurableObject& engine, Status status) {
  if (!status.ok()) throw std::runtime_error(engine.last_error_text().c_str());
}

/// Opens `input` of `dir` in `edit`, PDF/A aside, to write `output` over what is there when one
/// is given.
inline void OpenIn(PdfEditEngine& edit, const test::TempDir& dir, const std::string& input,
                   const std::string& output = "") {
  edit.settings().document.enforce_pdfa = false;
  edit.settings().document.input_file.Assign(dir.Path(input));
  if (!output.empty()) {
    edit.settings().document.output_file.Assign(dir.Path(output));
    edit.settings().document.overwrite = true;
  }
  Check(edit, edit.Open());
}

/// Runs `ours`, which writes ours.pdf of `pages` pages, and `qpdf`'s arguments in `dir` in turn on
/// each of the state's runs, and reports the fastest of each and their ratio.
inline void TimeBesideQpdf(benchmark::State& state, const test::TempDir& dir,
                           const std::function<void()>& ours, const std::string& qpdf, int pages) {
  // The fastest of the runs, since a busy machine only ever adds time.
  double our_seconds = 1e9, their_seconds = 1e9;
  for (auto _ : state) {
    auto start = Clock::now();
    ours();
    our_seconds = std::min(our_seconds, Seconds(start));
    start = Clock::now();
    dir.Run("qpdf " + qpdf);
    their_seconds = std::min(their_seconds, Seconds(start));
  }
  if (dir.Run("qpdf --show-npages ours.pdf") != std::to_string(pages) + "\n") {
    throw std::runtime_error("page count");
  }
  state.counters["seconds"] = our_seconds;
  state.counters["qpdf_seconds"] = their_seconds;
  state.counters["ratio"] = our_seconds / their_seconds;
}

}  // namespace vellumark
