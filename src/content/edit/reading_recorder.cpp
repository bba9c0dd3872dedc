/*
 * Gives a sink the opens, closes and runs of a kept reading in their order, without parsing the
 * stream again.
 */
#include "content/edit/reading_recorder.h"

#include <vector>

namespace vellumark {

Status Replay(const SharedContent::Reading& reading, ContentSink& sink, size_t& text_size) {
  using Step = SharedContent::Reading::Step;
  // These three items are reused for every event, so a sink must not hold on to one after its
  // call.
  TextObject object;
  MarkedContent block;
  TextOperatorItem run;
  run.InitText("Tj", nullptr, nullptr, "");
  std::vector<ContentGroup*> open;
  // Run events hold only lengths: sizes 3 and 4 take bytes 0 to 2, then 3 to 6, of the joined
  // text.
  size_t at = 0;
  for (const auto& event : reading.events) {
    switch (event.step) {
      case Step::kOpenTextObject:
      case Step::kOpenGroup: {
        ContentGroup& group = event.step == Step::kOpenTextObject
                                  ? static_cast<ContentGroup&>(object)
                                  : static_cast<ContentGroup&>(block);
        open.push_back(&group);
        VM_TRY(sink.Open(group));
        break;
      }
      case Step::kClose:
        if (open.empty()) {
          // Opened by an earlier stream of the page.
          VM_TRY(sink.Close(event.size != 0 ? static_cast<ContentGroup&>(object)
                                            : static_cast<ContentGroup&>(block)));
          break;
        }
        VM_TRY(sink.Close(*open.back()));
        open.pop_back();
        break;
      case Step::kRun:
        run.GetString()->SetText(reading.text.view().substr(at, event.size));
        at += event.size;
        VM_TRY(sink.Leaf(run));
        break;
    }
  }
  // Reached only when every event succeeded, so a failing sink leaves the caller's count
  // unchanged.
  text_size += at;
  return Status::Ok();
}

}  // namespace vellumark
