// What the parse stream guarantees every grammar: a level deeper is checked
// against the nesting limit, and an attempt on a fork that is given up
// leaves nothing behind in the stream it was forked from.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "syntax/parser.h"
#include "testhost/lexer.h"

namespace ds {
namespace {

// "ok", or the message of the error of `grammar` run as a whole-stream
// parse over `source`.
template <class Grammar>
std::string run_whole(std::string_view source, Grammar grammar) {
  auto lexed = testhost::lex(source);
  if (!lexed) return "lex error: " + lexed.error().message;
  Result<Unit> result = parse_whole<Unit>(lexed->tokens, lexed->tokens.all(), grammar);
  return result.ok() ? "ok" : std::string(result.error().message);
}

// Reads the group's first token only, leaving the rest unread.
Status first_token_only(Parser& inner) {
  inner.bump();
  return ok();
}

TEST(Fork, AGivenUpAttemptLeavesNoLeftoverInItsParent) {
  // The attempt reads `(a b)` leaving `b`, which is recorded, then fails;
  // the parent reads the stream another way, using everything up.
  auto grammar = [](Parser& p) -> Status {
    Fork attempt = p.fork();
    Status tried = [&]() -> Status {
      DS_TRY(attempt->parse_next_group(first_token_only));
      return attempt->error("expected something else");
    }();
    EXPECT_FALSE(tried.ok());
    EXPECT_TRUE(p.parse_next_group([](Parser& inner) -> Status {
                   while (!inner.at_end()) inner.bump();
                   return ok();
                 }).ok());
    return ok();
  };
  EXPECT_EQ(run_whole("(a b)", grammar), "ok");
}

TEST(Fork, ACommittedAttemptHandsOnItsLeftover) {
  auto grammar = [](Parser& p) -> Status {
    Fork attempt = p.fork();
    DS_TRY(attempt->parse_next_group(first_token_only));
    attempt.commit(p);
    return ok();
  };
  EXPECT_EQ(run_whole("(a b)", grammar), "unexpected token, expected `)`");
}

TEST(Fork, TheParentsOwnLeftoverComesFirst) {
  auto grammar = [](Parser& p) -> Status {
    DS_TRY(p.parse_next_group(first_token_only));
    Fork attempt = p.fork();
    DS_TRY(attempt->parse_next_group([](Parser& inner) -> Status {
      inner.bump();
      inner.bump();
      return ok();
    }));
    attempt.commit(p);
    return ok();
  };
  // `b` of the first group, not `e` of the second.
  EXPECT_EQ(run_whole("(a b) [c d e]", grammar), "unexpected token, expected `)`");
}

// Descends `levels` times, each a level deeper, and says how deep it got.
Status descend(Parser& p, unsigned levels, unsigned& reached) {
  if (levels == 0) return ok();
  return p.nested([&]() -> Status {
    ++reached;
    return descend(p, levels - 1, reached);
  });
}

TEST(Nesting, EveryLevelIsCheckedAgainstTheLimit) {
  for (unsigned levels : {kMaxNestingDepth, kMaxNestingDepth + 1}) {
    unsigned reached = 0;
    std::string result = run_whole("x", [&](Parser& p) -> Status {
      DS_TRY(descend(p, levels, reached));
      EXPECT_EQ(p.state().depth, 0u) << "levels are given back";
      p.bump();
      return ok();
    });
    if (levels <= kMaxNestingDepth) {
      EXPECT_EQ(result, "ok");
      EXPECT_EQ(reached, levels);
    } else {
      EXPECT_EQ(result,
                "nesting too deep: more than " + std::to_string(kMaxNestingDepth) + " levels");
      EXPECT_EQ(reached, kMaxNestingDepth) << "the body of the level too many never runs";
    }
  }
}

// Runs `innermost` `levels` levels deep.
template <class Innermost>
Status at_depth(Parser& p, unsigned levels, Innermost& innermost) {
  if (levels == 0) return innermost();
  return p.nested([&] { return at_depth(p, levels - 1, innermost); });
}

TEST(Nesting, AForkDescendsFromItsParentsDepth) {
  std::string result = run_whole("x", [](Parser& p) -> Status {
    auto innermost = [&]() -> Status {
      Fork attempt = p.fork();
      EXPECT_FALSE(attempt->nested([] { return ok(); }).ok())
          << "the fork starts at the parent's depth";
      p.bump();
      return ok();
    };
    return at_depth(p, kMaxNestingDepth, innermost);
  });
  EXPECT_EQ(result, "ok");
}

}  // namespace
}  // namespace ds
