/*
 * Pins down how a form field keeps its flags, names and kind, and how it measures and splits text.
 * The tests build fields on a bare owner object, with no document behind them. Change marks matter
 * in several of them: a real change of the flags sets a mark, while setting the same value again,
 * or setting the kind or the parent name, leaves the field unmodified.
 */
#include <gtest/gtest.h>

#include "components/form/form_field.h"
#include "content/edit/text_style.h"
#include "core/configurable_object.h"

namespace vellumark::test {
namespace {

using Parts = std::vector<std::string_view>;

TEST(FormField, HidesItsWidgetWithTheHiddenFlagAlone) {
  ConfigurableObject owner;
  FormField field(owner, FieldKind::kTextBox, "name", "", 0);
  // Invisible (1) and Print (4), as a loaded widget may have them (ISO 32000-1, 12.5.3).
  field.SetAnnotationFlags(kAnnotationInvisible | kAnnotationPrint);
  field.ClearModified();
  EXPECT_FALSE(field.IsHidden());

  // Hidden adds 2 to the 1 and 4 already set, so 5 becomes 7; clearing it later must bring back 5,
  // with the other two flags untouched.
  field.SetHidden(true);
  EXPECT_TRUE(field.IsHidden());
  EXPECT_EQ(field.annotation_flags(), 7u);
  EXPECT_TRUE(field.IsChanged(FormField::kAnnotationFlagsMark));
  EXPECT_FALSE(field.IsChanged(FormField::kRectangleMark));

  field.ClearModified();
  field.SetHidden(true);
  EXPECT_FALSE(field.IsModified());

  field.SetHidden(false);
  EXPECT_FALSE(field.IsHidden());
  EXPECT_EQ(field.annotation_flags(), 5u);
  EXPECT_TRUE(field.IsChanged(FormField::kAnnotationFlagsMark));
}

// Each byte counts as half the font size, so 10 bytes at size 12 take 10 * 6 = 60. The height is
// the font size, and without a style both are 0.
TEST(FormField, EstimatesTheRoomOfATextFromItsStyle) {
  TextStyle style;
  style.SetSize(12);
  EXPECT_EQ(FormField::EstimateTextWidth("0123456789", &style), 60);
  EXPECT_EQ(FormField::EstimateTextHeight("0123456789", &style), 12);
  // Bytes, not characters: "é" is two of them in UTF-8.
  EXPECT_EQ(FormField::EstimateTextWidth("\xC3\xA9", &style), 12);
  EXPECT_EQ(FormField::EstimateTextWidth("", &style), 0);
  EXPECT_EQ(FormField::EstimateTextWidth("text", nullptr), 0);
  EXPECT_EQ(FormField::EstimateTextHeight("text", nullptr), 0);
}

// There is at least one part: a text without the separator comes back whole, and an empty text
// gives one empty part.
TEST(FormField, SplitsAtTheFirstSeparator) {
  const struct {
    std::string_view text;
    Parts parts;
  } kCases[] = {
      {"a=b=c", {"a", "b=c"}}, {"abc", {"abc"}}, {"a=", {"a", ""}}, {"=b", {"", "b"}}, {"", {""}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormField::SplitAtFirst(c.text, '='), c.parts);
  }
}

TEST(FormField, NamesItsParentByRecordOrByTheNameItWasGiven) {
  ConfigurableObject owner;
  FormField top(owner, FieldKind::kTextBox, "top", "", 0);
  EXPECT_EQ(top.GetParentFullName(), "");
  EXPECT_EQ(top.GetFullName(), "top");

  FormField button(owner, FieldKind::kRadioButton, "on", "form.group", 0);
  EXPECT_EQ(button.GetParentFullName(), "form.group");
  EXPECT_EQ(button.GetFullName(), "form.group.on");
  button.SetParentName("other");
  EXPECT_EQ(button.GetParentFullName(), "other");
  EXPECT_FALSE(button.IsModified());

  // Once linked, the record's own full name counts, not the name given.
  FormField group(owner, FieldKind::kRadioGroup, "group", "form", 0);
  // The group's parent name and own name join to "form.group", which now takes the place of
  // "other".
  button.set_parent(&group);
  EXPECT_EQ(button.GetParentFullName(), "form.group");
  EXPECT_EQ(button.GetFullName(), "form.group.on");
}

TEST(FormField, TakesOnlyTheKindsOfAField) {
  const struct {
    int number;
    FieldKind kind;
  } kCases[] = {{0, FieldKind::kNone},      {1, FieldKind::kPushButton}, {5, FieldKind::kTextBox},
                {8, FieldKind::kSignature}, {9, FieldKind::kNone},       {-1, FieldKind::kNone}};
  ConfigurableObject owner;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.number);
    // Starts from a valid kind, so that kNone for 9 and -1 must come from SetKind and cannot be a
    // value left in place.
    FormField field(owner, FieldKind::kCheckBox, "name", "", 0);
    field.SetKind(static_cast<FieldKind>(c.number));
    EXPECT_EQ(field.kind(), c.kind);
    EXPECT_FALSE(field.IsModified());
  }
}

}  // namespace
}  // namespace vellumark::test
