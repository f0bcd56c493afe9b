// Malformed input buffers: `ds::wire::decode_input` refuses every one of
// them without reading outside the buffer (the asan preset checks that), and
// `ds_expand` turns them into a failed expansion.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "host/wire.h"
#include "lib.h"

namespace ds::test {
namespace {

// The single message expected for every refused buffer, whatever is wrong with it, so the tests
// pin that a buffer fails and not which check caught it.
constexpr std::string_view kMalformed = "data_struct: malformed token buffer from the bridge";

// Writes input buffers record by record, with any counts.
class Buffer {
 public:
  Buffer& u8(std::uint8_t value) {
    bytes.push_back(value);
    return *this;
  }
  // Least significant byte first, whatever the host's byte order: 1000 (0x3E8) is written as E8 03
  // 00 00.
  Buffer& u32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
      bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    return *this;
  }
  // Twelve bytes, so the first record's tag is at offset 12. The counts are numbers of records,
  // not bytes, and nothing here compares them with the records that follow.
  Buffer& header(std::uint32_t args, std::uint32_t item) {
    return u32(wire::kInputMagic).u32(args).u32(item);
  }
  Buffer& ident(std::string_view text) { return u8(0).text(text); }
  Buffer& punct(char c, std::uint8_t spacing = 0) {
    return u8(1).u8(static_cast<std::uint8_t>(c)).u8(spacing);
  }
  Buffer& literal(std::string_view text) { return u8(2).text(text); }
  // `delimiter` is written unchecked, which lets the table below produce the refused value 4. A
  // close record carries no delimiter of its own; it can only be matched to its open by nesting.
  Buffer& open(std::uint8_t delimiter) { return u8(3).u8(delimiter); }
  Buffer& close() { return u8(4); }
  // The length prefix counts bytes, not characters, and no terminator follows: `é` adds two to it.
  Buffer& text(std::string_view text) {
    u32(static_cast<std::uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  // The methods return `Buffer&`, so `.bytes` at the end of a chain is an lvalue and is copied
  // out, even when the chain started from a temporary.
  std::vector<std::uint8_t> bytes;
};

// `M` as arguments, `struct S { a: u8 }` as the item: 1 + 7 records.
Buffer& valid_records(Buffer& b) {
  return b.ident("M").ident("struct").ident("S").open(1).ident("a").punct(':').ident("u8").close();
}

Buffer valid() {
  Buffer b;
  b.header(1, 7);
  return valid_records(b);
}

// The valid records under other counts.
std::vector<std::uint8_t> counted(std::uint32_t args, std::uint32_t item) {
  Buffer b;
  b.header(args, item);
  return valid_records(b).bytes;
}

// Gives "tokens" on success, without looking at the output, or "failed: " and the message. The
// message is taken by its size and copied before `ds_release`, so the returned string doesn't
// depend on the released result.
std::string expand_status(const std::vector<std::uint8_t>& bytes) {
  ds_result result = ds_expand(bytes.data(), bytes.size());
  std::string text = result.status == 0 ? "tokens" : "failed: ";
  if (result.status != 0) text.append(reinterpret_cast<const char*>(result.data), result.size);
  ds_release(result.handle);
  return text;
}

TEST(WireInput, TheValidBufferDecodesIntoBothStreams) {
  // Pointer and size come from two equal temporaries, both gone after this statement; the checks
  // on `input` below therefore compare indexes only.
  auto input = wire::decode_input(valid().bytes.data(), valid().bytes.size());
  ASSERT_TRUE(input.has_value());
  // Both streams index one token buffer and their ends are exclusive: `M` is token 0, the item is
  // 1 to 7, and its brace at 3 pairs with the close at 7.
  EXPECT_EQ(input->args.begin, TokenIndex{0});
  EXPECT_EQ(input->args.end, TokenIndex{1});
  EXPECT_EQ(input->item.begin, TokenIndex{1});
  EXPECT_EQ(input->item.end, TokenIndex{8});
  EXPECT_EQ(input->tokens.partner(TokenIndex{3}), TokenIndex{7});
  EXPECT_EQ(expand_status(valid().bytes), "tokens");
}

// Texts longer than a word, with characters of every length among ASCII
// runs, are accepted as they are.
TEST(WireInput, LongTextsWithAnyCharactersAreAccepted) {
  // Characters of two, three and four bytes start at offsets 9, 19 and 30, between ASCII runs of
  // eight; the last one spans offsets 30 to 33, across a multiple of eight.
  constexpr std::string_view kLiteral = "\"abcdefgh\u00e9ijklmnop\u20ac12345678\U0001F600xyz\"";
  Buffer b;
  b.header(0, 2).ident("caf\u00e9_abcdefghij").literal(kLiteral);
  auto input = wire::decode_input(b.bytes.data(), b.bytes.size());
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(input->tokens.text(TokenIndex{0}), "caf\u00e9_abcdefghij");
  EXPECT_EQ(input->tokens.text(TokenIndex{1}), kLiteral);
}

// Every proper prefix of a valid buffer is refused, each in a buffer of
// exactly its size, so that a read past the end is a sanitizer report.
TEST(WireInput, EveryTruncationIsRefused) {
  const std::vector<std::uint8_t> whole = valid().bytes;
  for (std::size_t size = 0; size < whole.size(); ++size) {
    std::vector<std::uint8_t> prefix(whole.begin(), whole.begin() + size);
    EXPECT_FALSE(wire::decode_input(prefix.data(), prefix.size()).has_value()) << size;
    EXPECT_EQ(expand_status(prefix), "failed: " + std::string(kMalformed)) << size;
  }
}

TEST(WireInput, NullBuffers) {
  EXPECT_FALSE(wire::decode_input(nullptr, 0).has_value());
  // Twelve is exactly a header's length, so a decoder that tested only the size would read through
  // the null pointer.
  EXPECT_FALSE(wire::decode_input(nullptr, 12).has_value());
  ds_result result = ds_expand(nullptr, 0);
  EXPECT_EQ(result.status, 1u);
  ds_release(result.handle);
}

struct Malformed {
  std::string_view name;
  std::vector<std::uint8_t> bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `Malformed`; a failing case is then shown by its name.
void PrintTo(const Malformed& m, std::ostream* os) {
  *os << m.name;
}

std::vector<Malformed> malformed_buffers() {
  // `at` must lie inside the valid buffer's 54 bytes. Offset 0 is the lowest byte of the magic, 12
  // the tag of the first record.
  auto with_byte = [](std::size_t at, std::uint8_t value) {
    Buffer b = valid();
    b.bytes[at] = value;
    return b.bytes;
  };
  auto with_trailing = [] {
    Buffer b = valid();
    return b.u8(0).bytes;
  };
  // Each entry should break one rule, so that no other check hides the one it names. Some numbers
  // are picked for 32-bit arithmetic: 0x80000000 twice sums to 0, and a text length of 0xFFFFFFF0
  // starting at offset 17 would end at 1. In the group entries the header's counts decide where
  // the arguments stop: with counts 2 and 1, `M` and the open are arguments and the close is the
  // item.
  return {
      {"bad magic", with_byte(0, 'X')},
      {"argument count one too many", counted(2, 7)},
      {"item count one too few", counted(1, 6)},
      {"item count one too many", counted(1, 8)},
      {"huge counts", Buffer().header(0xFFFFFFFF, 0xFFFFFFFF).ident("M").bytes},
      {"counts whose sum wraps", Buffer().header(0x80000000, 0x80000000).ident("M").bytes},
      {"count beyond the records", Buffer().header(0, 1000).ident("S").bytes},
      {"unknown tag", with_byte(12, 5)},
      {"tag 255", with_byte(12, 255)},
      {"trailing byte", with_trailing()},
      {"punct that is a letter", Buffer().header(0, 1).punct('a').bytes},
      {"punct that is a delimiter", Buffer().header(0, 1).punct('(').bytes},
      {"punct that is NUL", Buffer().header(0, 1).punct('\0').bytes},
      {"punct that is not ASCII", Buffer().header(0, 1).u8(1).u8(0xE2).u8(0).bytes},
      {"spacing 2", Buffer().header(0, 1).punct('#', 2).bytes},
      {"delimiter 4", Buffer().header(0, 2).open(4).close().bytes},
      {"empty identifier", Buffer().header(0, 1).ident("").bytes},
      {"empty literal", Buffer().header(0, 1).literal("").bytes},
      {"identifier that is not UTF-8", Buffer().header(0, 1).ident("a\xff").bytes},
      {"literal with a lone continuation byte", Buffer().header(0, 1).literal("\"\x80\"").bytes},
      {"literal with an overlong encoding", Buffer().header(0, 1).literal("\"\xC0\xAF\"").bytes},
      {"literal with a surrogate", Buffer().header(0, 1).literal("\"\xED\xA0\x80\"").bytes},
      {"literal with a bad byte behind eight good ones",
       Buffer().header(0, 1).literal("\"abcdefgh\xC0\xAF\"").bytes},
      {"literal cut inside a character at its end",
       Buffer().header(0, 1).literal("\"abcdefghijklmno\xE2\x82").bytes},
      {"text length past the end", Buffer().header(0, 1).u8(0).u32(2).u8('a').bytes},
      {"huge text length", Buffer().header(0, 1).u8(0).u32(0xFFFFFFFF).u8('a').bytes},
      {"text length that wraps the offset", Buffer().header(0, 1).u8(2).u32(0xFFFFFFF0).bytes},
      {"close without open", Buffer().header(0, 1).close().bytes},
      {"open without close", Buffer().header(0, 2).open(0).ident("a").bytes},
      {"unclosed group in the arguments", Buffer().header(1, 1).open(0).close().bytes},
      {"group spanning both streams", Buffer().header(2, 1).ident("M").open(0).close().bytes},
      {"close past the argument groups",
       Buffer().header(2, 2).open(0).close().close().ident("a").bytes},
      {"deep unclosed nesting",
       [] {
         Buffer b;
         b.header(0, 100000);
         // The delimiters cycle through 0 to 3, below the refused 4, so the missing closes are
         // what is wrong; the depth would also exhaust the stack of a decoder that recursed per
         // group.
         for (int i = 0; i < 100000; ++i) b.open(static_cast<std::uint8_t>(i % 4));
         return b.bytes;
       }()},
  };
}

class MalformedInput : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedInput, IsRefused) {
  const std::vector<std::uint8_t>& bytes = GetParam().bytes;
  EXPECT_FALSE(wire::decode_input(bytes.data(), bytes.size()).has_value());
  EXPECT_EQ(expand_status(bytes), "failed: " + std::string(kMalformed));
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedInput, testing::ValuesIn(malformed_buffers()),
                         [](const testing::TestParamInfo<Malformed>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, and the
                           // results must be unique: "spacing 2" becomes `spacing_2`. Two table
                           // names differing only in punctuation would collide.
                           std::string name;
                           for (char c : info.param.name) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace ds::test
