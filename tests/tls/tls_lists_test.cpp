#include <gtest/gtest.h>

#include "support/tools.h"
#include "tls/tls_engine.h"

namespace vellumark {
namespace {

ByteCursor Input(const std::string& hex) {
  ByteCursor in;
  in.SetData(test::FromHex(hex));
  return in;
}

TEST(TlsLists, ReadNumbersNoFurtherThanTheInputGoes) {
  StringList groups;
  ByteCursor whole = Input("0006 001d 0017 0018");
  EXPECT_EQ(TlsEngine::ReadNumberList(whole, 2, 2, groups), 8);
  EXPECT_EQ(groups, (StringList{"29", "23", "24"}));

  // A prefix that claims 65,535 bytes over two items adds those two and stops.
  StringList claimed;
  ByteCursor short_input = Input("ffff 001d 0017");
  EXPECT_EQ(TlsEngine::ReadNumberList(short_input, 2, 2, claimed), 6);
  EXPECT_EQ(claimed, (StringList{"29", "23"}));

  StringList none;
  ByteCursor empty = Input("0000");
  EXPECT_EQ(TlsEngine::ReadNumberList(empty, 2, 2, none), 2);
  ByteCursor cut = Input("00");
  EXPECT_EQ(TlsEngine::ReadNumberList(cut, 2, 2, none), 2);
  EXPECT_EQ(TlsEngine::ReadNumberList(cut, 5, 2, none), -1);
  EXPECT_TRUE(none.empty());
}

TEST(TlsLists, ReadEntriesOnlyWhenWhole) {
  StringList ids;
  StringList values;
  // server_name (0) with three bytes, then ALPN (16) with two, then an entry that claims more than
  // the input holds.
  ByteCursor in = Input("0017 0000 0003 616263 0010 0002 6832 002b 00ff 01");
  EXPECT_EQ(TlsEngine::ReadEntryList(in, 2, 2, 2, ids, values), 2 + 7 + 6);
  EXPECT_EQ(ids, (StringList{"0", "16"}));
  EXPECT_EQ(values, (StringList{"abc", "h2"}));

  StringList bad;
  ByteCursor any = Input("0001 00");
  EXPECT_EQ(TlsEngine::ReadEntryList(any, 2, 5, 2, bad, bad), -1);
}

}  // namespace
}  // namespace vellumark
