/*
 * Runs byte strings through KeyDecoder and compares the keys delivered, in order, with the
 * expected ones. Table tests go through expect_decoded, which decodes each entry twice, in one
 * read and with a byte per read, and expects the same keys both times. Times are offsets from
 * kStart handed to the decoder, so no test sleeps or depends on the machine's speed. Each run
 * feeds first and then usually polls long after the last byte, because bytes that may begin a
 * longer key come out only after silence. Tests that need the second constructor argument, the
 * status count or exact instants drive a decoder themselves.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/key.h"

namespace hell {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Keys = std::vector<std::string>;

constexpr KeyDecoder::Time kStart{};
// With this kbs byte 127 decodes to key 8 and byte 8 to key 127. It is the helpers' default, so
// tables that name no kbs are read under this mapping.
constexpr std::string_view kDelKbs = "\x7f";

// F1 to F10 have consecutive scan codes, so F(5) is kF1 + 4, but F11 and F12 lie outside that run
// and are picked by name. Valid for 1 to 12: a larger n also gives F12.
std::string F(int n) {
  return extended_key(n <= 10 ? scan::kF1 + n - 1 : n == 11 ? scan::kF11 : scan::kF12);
}
std::string key(int code) { return ordinary_key(static_cast<unsigned char>(code)); }
const std::string kUp = extended_key(scan::kUp);
const std::string kDown = extended_key(scan::kDown);
const std::string kLeft = extended_key(scan::kLeft);
const std::string kRight = extended_key(scan::kRight);
const std::string kHome = extended_key(scan::kHome);
const std::string kEnd = extended_key(scan::kEnd);
const std::string kPgUp = extended_key(scan::kPageUp);
const std::string kPgDn = extended_key(scan::kPageDown);
const std::string kIns = extended_key(scan::kInsert);
const std::string kDel = extended_key(scan::kDelete);
// Takes the scan code of the key's place on the keyboard, not a letter: 45 is X, 16 to 25 are Q to
// P, 30 to 38 are A to L and 44 to 50 are Z to M. Shift makes no difference, so Alt+A and
// Alt+Shift+A are both alt(30).
std::string alt(int scan_code) { return extended_key(scan_code); }
// Expected once per character without a plain form, not once per byte: the three bytes of the euro
// sign give a single kRefused.
const std::string kRefused = extended_key(scan::kUnsendable);

// A terminal that sends `bytes` in one read, then goes silent.
Keys decode_whole(std::string_view bytes, std::string_view kbs = kDelKbs) {
  // A new decoder for each call, so that no waiting bytes or open paste leak from one table entry
  // into the next.
  KeyDecoder decoder(kbs);
  Keys keys;
  auto deliver = [&](const std::string& k) { keys.push_back(k); };
  decoder.feed(bytes, kStart, deliver);
  // One second is far beyond the 25 ms of kEscTimeout, so whatever still waits is settled here.
  // Without this poll a lone Esc would give no key at all.
  decoder.poll(kStart + 1s, deliver);
  return keys;
}

// The same bytes one per read, 1 ms apart, as over a slow link.
Keys decode_split(std::string_view bytes, std::string_view kbs = kDelKbs) {
  KeyDecoder decoder(kbs);
  Keys keys;
  auto deliver = [&](const std::string& k) { keys.push_back(k); };
  auto now = kStart;
  for (char c : bytes) {
    // The explicit length lets a zero byte through as data. The view points at the loop variable
    // and is good only during the call, so the decoder has to keep its own copy of bytes it holds
    // back.
    decoder.feed(std::string_view(&c, 1), now, deliver);
    // Must stay below kEscTimeout, or Esc and the byte after it would come apart and "\x1bx" would
    // give Esc and x instead of Alt+X. The timeout runs from the last byte, so a sequence of 100
    // bytes may take 100 ms in all.
    now += 1ms;
  }
  decoder.poll(now + 1s, deliver);
  return keys;
}

// `bytes` is a std::string so that it can hold a zero byte, but such an entry needs the s suffix
// ("\x00"s): converted from a plain literal, the string would end before the zero.
struct Case {
  const char* what;
  std::string bytes;
  Keys keys;
};

// Both runs must give the same keys, so an entry cannot describe a result that depends on how the
// reads were split. The checks do not stop at a failure; the trace names the entry that failed.
void expect_decoded(const std::vector<Case>& cases, std::string_view kbs = kDelKbs) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode_whole(c.bytes, kbs), c.keys);
    EXPECT_EQ(decode_split(c.bytes, kbs), c.keys) << "bytes arriving one at a time";
  }
}

TEST(KeyDecoder, SequencesOfRealTerminals) {
  // The numbers before ~ have gaps: 11 to 15 are F1 to F5, 17 to 21 are F6 to F10, and 23 and 24
  // are F11 and F12. The second bracket in "\x1b[[A" must not end the sequence, or F1 of the Linux
  // console would leave a stray A. In "\x1b\x1b[A" the first Esc is taken as Alt and gives no key
  // of its own.
  expect_decoded({
      {"xterm F1", "\x1bOP", {F(1)}},
      {"xterm F2", "\x1bOQ", {F(2)}},
      {"xterm F3", "\x1bOR", {F(3)}},
      {"xterm F4", "\x1bOS", {F(4)}},
      {"xterm F5", "\x1b[15~", {F(5)}},
      {"xterm F6", "\x1b[17~", {F(6)}},
      {"xterm F7", "\x1b[18~", {F(7)}},
      {"xterm F8", "\x1b[19~", {F(8)}},
      {"xterm F9", "\x1b[20~", {F(9)}},
      {"xterm F10", "\x1b[21~", {F(10)}},
      {"xterm F11", "\x1b[23~", {F(11)}},
      {"xterm F12", "\x1b[24~", {F(12)}},
      {"xterm Up", "\x1b[A", {kUp}},
      {"xterm Down", "\x1b[B", {kDown}},
      {"xterm Right", "\x1b[C", {kRight}},
      {"xterm Left", "\x1b[D", {kLeft}},
      {"xterm Up, application mode", "\x1bOA", {kUp}},
      {"xterm Down, application mode", "\x1bOB", {kDown}},
      {"xterm Right, application mode", "\x1bOC", {kRight}},
      {"xterm Left, application mode", "\x1bOD", {kLeft}},
      {"xterm Home", "\x1b[H", {kHome}},
      {"xterm End", "\x1b[F", {kEnd}},
      {"xterm Home, application mode", "\x1bOH", {kHome}},
      {"xterm End, application mode", "\x1bOF", {kEnd}},
      {"xterm Ins", "\x1b[2~", {kIns}},
      {"xterm Del", "\x1b[3~", {kDel}},
      {"xterm PgUp", "\x1b[5~", {kPgUp}},
      {"xterm PgDn", "\x1b[6~", {kPgDn}},
      {"xterm Ctrl+F1", "\x1b[1;5P", {F(1)}},
      {"xterm Shift+F5", "\x1b[15;2~", {F(5)}},
      {"xterm Shift+F12", "\x1b[24;2~", {F(12)}},
      {"xterm Ctrl+Up", "\x1b[1;5A", {kUp}},
      {"xterm Alt+Shift+Home", "\x1b[1;4H", {kHome}},
      {"xterm Ctrl+Del", "\x1b[3;5~", {kDel}},
      {"old xterm Shift+F1", "\x1bO2P", {F(1)}},
      {"Linux console F1", "\x1b[[A", {F(1)}},
      {"Linux console F2", "\x1b[[B", {F(2)}},
      {"Linux console F3", "\x1b[[C", {F(3)}},
      {"Linux console F4", "\x1b[[D", {F(4)}},
      {"Linux console F5", "\x1b[[E", {F(5)}},
      {"Linux console F6", "\x1b[17~", {F(6)}},
      {"Linux console F10", "\x1b[21~", {F(10)}},
      {"Linux console F11", "\x1b[23~", {F(11)}},
      {"Linux console F12", "\x1b[24~", {F(12)}},
      {"Linux console Home", "\x1b[1~", {kHome}},
      {"Linux console End", "\x1b[4~", {kEnd}},
      {"Linux console Up", "\x1b[A", {kUp}},
      {"rxvt F1", "\x1b[11~", {F(1)}},
      {"rxvt F2", "\x1b[12~", {F(2)}},
      {"rxvt F3", "\x1b[13~", {F(3)}},
      {"rxvt F4", "\x1b[14~", {F(4)}},
      {"rxvt Home", "\x1b[7~", {kHome}},
      {"rxvt End", "\x1b[8~", {kEnd}},
      {"rxvt Ctrl+F1", "\x1b[11^", {F(1)}},
      {"rxvt Shift+Del", "\x1b[3$", {kDel}},
      {"rxvt Ctrl+Shift+F2", "\x1b[12@", {F(2)}},
      {"rxvt Shift+Up", "\x1b[a", {kUp}},
      {"rxvt Ctrl+Left", "\x1bOd", {kLeft}},
      {"rxvt Alt+Up", "\x1b\x1b[A", {kUp}},
      {"tmux/screen F1", "\x1bOP", {F(1)}},
      {"tmux/screen F4", "\x1bOS", {F(4)}},
      {"tmux/screen F5", "\x1b[15~", {F(5)}},
      {"tmux/screen F12", "\x1b[24~", {F(12)}},
      {"tmux/screen Home", "\x1b[1~", {kHome}},
      {"tmux/screen End", "\x1b[4~", {kEnd}},
      {"tmux/screen Up", "\x1bOA", {kUp}},
      {"tmux/screen Ctrl+Right", "\x1b[1;5C", {kRight}},
      {"tmux/screen PgDn", "\x1b[6~", {kPgDn}},
      {"keypad Enter, application mode", "\x1bOM", {key(13)}},
      {"keypad 7, application mode", "\x1bOw", {key('7')}},
      {"keypad minus, application mode", "\x1bOm", {key('-')}},
  });
}

TEST(KeyDecoder, TypedCharactersAndControlKeys) {
  // Broken UTF-8 loses only its broken part: in "\xc3(" the lead byte goes and the parenthesis
  // stays. "\xc0\xaf" is a slash encoded in two bytes instead of one and must not come out as a
  // slash. The literal before "b" is split because a hex escape takes in every hex digit that
  // follows it.
  expect_decoded({
      {"^S ^Q ^C ^Z reach the program", "\x13\x11\x03\x1a", {key(19), key(17), key(3), key(26)}},
      {"Enter", "\r", {key(13)}},
      {"Tab", "\t", {key(9)}},
      {"Ctrl+J", "\n", {key(10)}},
      {"Ctrl+A", "\x01", {key(1)}},
      {"Ctrl+\\", "\x1c", {key(28)}},
      {"Ctrl+Space has no key", "\x00"s, {}},
      {"text around a sequence", "a\x1b[Ab", {key('a'), kUp, key('b')}},
      {"e acute", "\xc3\xa9", {key('e')}},
      {"u umlaut", "\xc3\xbc", {key('u')}},
      {"euro sign: no plain form", "\xe2\x82\xac", {kRefused}},
      {"text around characters",
       "a\xc3\xa9\xe2\x82\xac"
       "b",
       {key('a'), key('e'), kRefused, key('b')}},
      {"box corner: no plain form", "\xe2\x94\x8c", {kRefused}},
      {"emoji: no plain form", "\xf0\x9f\x98\x80", {kRefused}},
      {"broken character", "\xc3(", {key('(')}},
      {"stray continuation byte", "\x80z", {key('z')}},
      {"character cut short", "\xe2\x82", {}},
      {"overlong form", "\xc0\xaf", {}},
      {"surrogate", "\xed\xa0\x80", {}},
  });
}

// Letters of national keyboards go out as their base letters; nothing typed
// becomes an unrelated character (a masked code page 437 code once made ß an
// "a" and ± a "q").
TEST(KeyDecoder, NonAsciiLettersBecomeTheirBaseLetters) {
  // Case is kept, and one character may give two keys: the six bytes of the last entry are four
  // characters and give five keys, since the sharp s counts twice.
  expect_decoded({
      {"E acute", "\xc3\x89", {key('E')}},
      {"U umlaut", "\xc3\x9c", {key('U')}},
      {"sharp s", "\xc3\x9f", {key('s'), key('s')}},
      {"capital sharp s", "\xe1\xba\x9e", {key('S'), key('S')}},
      {"ae ligature", "\xc3\xa6", {key('a'), key('e')}},
      {"o stroke", "\xc3\xb8", {key('o')}},
      {"n tilde", "\xc3\xb1", {key('n')}},
      {"c cedilla", "\xc3\xa7", {key('c')}},
      {"Polish L stroke", "\xc5\x81", {key('L')}},
      {"Czech z caron", "\xc5\xbe", {key('z')}},
      {"Hungarian o double acute", "\xc5\x91", {key('o')}},
      {"Romanian s comma", "\xc8\x99", {key('s')}},
      {"Turkish dotless i", "\xc4\xb1", {key('i')}},
      {"OE ligature", "\xc5\x92", {key('O'), key('E')}},
      {"curly apostrophe", "\xe2\x80\x99", {key('\'')}},
      {"en dash", "\xe2\x80\x93", {key('-')}},
      {"no-break space", "\xc2\xa0", {key(' ')}},
      {"multiplication sign: no plain form", "\xc3\x97", {kRefused}},
      {"pound sign: no plain form", "\xc2\xa3", {kRefused}},
      {"Greek alpha: no plain form", "\xce\xb1", {kRefused}},
      {"a word", "Gr\xc3\xbc\xc3\x9f", {key('G'), key('r'), key('u'), key('s'), key('s')}},
  });
}

// A stock xterm (eightBitInput) sends Alt+digit as the digit with bit 7 set:
// U+00B0..U+00B9 in a UTF-8 locale, the bare byte 0xB0..0xB9 otherwise.
TEST(KeyDecoder, EightBitMetaDigitsAreAltDigits) {
  // The digit 1 is 0x31, and with bit 7 set 0xB1; 0 gives 0xB0 and stands for F10. These bytes are
  // also UTF-8 continuation bytes, so a bare one counts as Alt+digit only when no character is
  // open: "\xc3\xb1" is still n with a tilde and gives n, not F1.
  expect_decoded({
      {"Alt+1 as U+00B1", "\xc2\xb1", {F(1)}},
      {"Alt+5 as U+00B5", "\xc2\xb5", {F(5)}},
      {"Alt+9 as U+00B9", "\xc2\xb9", {F(9)}},
      {"Alt+0 as U+00B0", "\xc2\xb0", {F(10)}},
      {"Alt+1 as the byte 0xB1", "\xb1", {F(1)}},
      {"Alt+0 as the byte 0xB0", "\xb0", {F(10)}},
      {"between letters", "a\xc2\xb2z", {key('a'), F(2), key('z')}},
  });
}

// tmux and screen join a quick Esc with the next key, so there Esc followed
// by a menu digit is Esc and the digit; Alt+digit is no F key alias.
TEST(KeyDecoder, InsideTmuxEscAndADigitStayTwoKeys) {
  // Esc and 3 arrive in one read here, well within the timeout, and still have to give two keys,
  // while Esc and x stay Alt+X. An 8-bit digit cannot be Esc and a digit, so it is delivered as
  // the Alt+digit key itself.
  const std::vector<Case> cases = {
      {"Esc then 3",
       "\x1b"
       "3",
       {key(27), key('3')}},
      {"Esc then 0",
       "\x1b"
       "0",
       {key(27), key('0')}},
      {"Alt+letter is still Alt", "\x1bx", {alt(45)}},
      {"F keys pass through", "\x1bOP\x1b[15~", {F(1), F(5)}},
      {"8-bit Alt+1: Alt+1, no F key", "\xc2\xb1", {alt(scan::kAlt1)}},
      {"8-bit Alt+0", "\xb0", {alt(scan::kAlt0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The helpers above build their decoders with the alias on, so this test needs a loop of its
    // own.
    KeyDecoder decoder(kDelKbs, false);
    Keys keys;
    auto deliver = [&](const std::string& k) { keys.push_back(k); };
    decoder.feed(c.bytes, kStart, deliver);
    decoder.poll(kStart + 1s, deliver);
    EXPECT_EQ(keys, c.keys);
  }
}

// Between the bracketed-paste marks a line end is one blank and no control
// code acts; outside them Enter and the control keys keep their meaning.
TEST(KeyDecoder, PastedLineEndsBecomeBlanks) {
  const std::string start = "\x1b[200~", end = "\x1b[201~";
  const std::string begins = extended_key(scan::kPasteStart), ends = extended_key(scan::kPasteEnd);
  // The keys of a paste between the keys of its marks.
  const auto pasted = [&](Keys keys) {
    // `keys` is a copy, so the marks can be added to it in place.
    keys.insert(keys.begin(), begins);
    keys.push_back(ends);
    return keys;
  };
  // CR LF must give one blank even when the LF comes in a later read, as it does in the split run,
  // yet two such pairs give two blanks. A CR right before the end mark still gives its blank.
  // Silence does not close a paste: without the end mark no kPasteEnd is delivered. Enter giving
  // 13 after the mark shows that the paste state was left.
  expect_decoded({
      {"CR LF", start + "ab\r\ncd" + end,
       pasted({key('a'), key('b'), key(' '), key('c'), key('d')})},
      {"LF", start + "ab\ncd" + end, pasted({key('a'), key('b'), key(' '), key('c'), key('d')})},
      {"CR", start + "ab\rcd" + end, pasted({key('a'), key('b'), key(' '), key('c'), key('d')})},
      {"line end last", start + "ab\r" + end, pasted({key('a'), key('b'), key(' ')})},
      {"two line ends", start + "a\r\n\r\nb" + end,
       pasted({key('a'), key(' '), key(' '), key('b')})},
      {"Tab", start + "a\tb" + end, pasted({key('a'), key(' '), key('b')})},
      {"control codes do nothing", start + "a\x06\x13\x08\x7f" + end, pasted({key('a')})},
      {"letters folded", start + "\xc3\xa9" + end, pasted({key('e')})},
      {"Enter after the paste", start + "a" + end + "\r", {begins, key('a'), ends, key(13)}},
      {"keys after the paste",
       start + "a" + end + "\x06\x1b[A",
       {begins, key('a'), ends, key(6), kUp}},
      {"an empty paste", start + end, {begins, ends}},
      {"a paste not yet ended", start + "ab", {begins, key('a'), key('b')}},
  });
}

TEST(KeyDecoder, PrintableAsciiAndCtrlLetters) {
  // Stops before 127, which is Backspace under kDelKbs, and starts at 1 because byte 0 has no key.
  for (int c = 1; c < 127; ++c) {
    if (c == '\b' || c == 27) continue;  // Backspace and Esc have rules of their own
    SCOPED_TRACE(c);
    // An ordinary key is the string of its one character, so the same value serves as the input
    // bytes and as the expected key.
    EXPECT_EQ(decode_whole(key(c)), Keys{key(c)});
  }
}

TEST(KeyDecoder, EscAndAlt) {
  // "\x1bO" and "\x1b[" are also the starts of longer sequences, so they are settled only by the
  // final poll: the first as Alt+O, the second as nothing. An Alt combination without a key is
  // dropped together with its Esc, so "\x1b-" gives neither Esc nor a minus. Of two Escs before a
  // letter, only the second joins it.
  expect_decoded({
      {"Esc alone", "\x1b", {key(27)}},
      {"Esc twice", "\x1b\x1b", {key(27), key(27)}},
      {"Esc, then Alt+X", "\x1b\x1bx", {key(27), alt(45)}},
      {"Alt+X", "\x1bx", {alt(45)}},
      {"Alt+Q", "\x1bq", {alt(16)}},
      {"Alt+P", "\x1bp", {alt(25)}},
      {"Alt+A",
       "\x1b"
       "a",
       {alt(30)}},
      {"Alt+L", "\x1bl", {alt(38)}},
      {"Alt+Z", "\x1bz", {alt(44)}},
      {"Alt+M", "\x1bm", {alt(50)}},
      {"Alt+Shift+A",
       "\x1b"
       "A",
       {alt(30)}},
      {"Alt+O alone", "\x1bO", {alt(24)}},
      {"Alt+1 is F1",
       "\x1b"
       "1",
       {F(1)}},
      {"Alt+9 is F9",
       "\x1b"
       "9",
       {F(9)}},
      {"Alt+0 is F10",
       "\x1b"
       "0",
       {F(10)}},
      {"Alt+minus: no such key", "\x1b-", {}},
      {"Alt+Enter: no such key", "\x1b\r", {}},
      {"Alt+e acute: no such key", "\x1b\xc3\xa9", {}},
      {"Alt+[ alone: no such key", "\x1b[", {}},
  });
}

TEST(KeyDecoder, UnknownAndMalformedSequencesAreDroppedWhole) {
  // The trailing a checks where the dropping stops: taking too much would lose it, too little
  // would leave keys before it. The 100 digits run past kMaxSequence (32), and the rest up to ~
  // must go too. A control code or a new Esc inside a sequence ends it and still counts itself, so
  // ^C is delivered and Up is decoded.
  expect_decoded({
      {"unknown number", "\x1b[99~a", {key('a')}},
      {"rxvt F13", "\x1b[25~a", {key('a')}},
      {"device attributes report", "\x1b[?1;2ca", {key('a')}},
      {"CSI u key report", "\x1b[97;5ua", {key('a')}},
      {"Shift+Tab", "\x1b[Za", {key('a')}},
      {"cursor position report", "\x1b[12;40Ra", {key('a')}},
      {"unknown Linux console key", "\x1b[[Za", {key('a')}},
      {"keypad 5, no application mode", "\x1b[Ea", {key('a')}},
      {"overlong sequence", "\x1b[" + std::string(100, '1') + "~a", {key('a')}},
      {"sequence cut by ^C", "\x1b[1\x03", {key(3)}},
      {"sequence cut by another", "\x1b[1;5\x1b[A", {kUp}},
      {"sequence cut by silence", "\x1b[1;5", {}},
  });
}

TEST(KeyDecoder, BackspaceFollowsTheTerminfoBackspaceString) {
  struct BackspaceCase {
    const char* kbs;
    std::vector<Case> cases;
  };
  // Only a kbs of "\b" makes bytes 8 and 127 stand as they are. A kbs of several bytes gives 8 as
  // a whole, and the two single bytes are then swapped as they are for DEL.
  const BackspaceCase tables[] = {
      {"\x7f", {{"Backspace", "\x7f", {key(8)}}, {"Ctrl+Backspace", "\b", {key(127)}}}},
      {"\b", {{"Backspace", "\b", {key(8)}}, {"Ctrl+Backspace", "\x7f", {key(127)}}}},
      {"", {{"Backspace", "\x7f", {key(8)}}, {"Ctrl+Backspace", "\b", {key(127)}}}},
      {"\x1b[z",
       {{"Backspace sequence", "\x1b[z", {key(8)}},
        {"DEL", "\x7f", {key(8)}},
        {"BS", "\b", {key(127)}}}},
  };
  for (const BackspaceCase& t : tables) {
    // PrintToString writes control bytes as visible escapes, so a failure message shows which kbs
    // was in use.
    SCOPED_TRACE(testing::PrintToString(std::string(t.kbs)));
    expect_decoded(t.cases, t.kbs);
  }
}

// The terminal's answer to the status request is counted and never becomes
// a key: alone, between keys, split over reads, inside a paste, and after
// an Esc that must stay one (it ends a transmission).
TEST(KeyDecoder, StatusAnswersAreCountedAndNeverKeys) {
  const std::string begins = extended_key(scan::kPasteStart), ends = extended_key(scan::kPasteEnd);
  // Hides the outer Case within this test, to add the number of answers expected.
  struct Case {
    const char* name;
    std::string bytes;
    Keys keys;
    uint64_t answers;
  };
  // Esc before an answer stays a key, unlike Esc before "\x1b[A", where it is taken as Alt. The
  // last entry holds near misses: the request itself (5n), a cursor report, and 0n with a question
  // mark; they give no keys and are not counted.
  const Case cases[] = {
      {"alone", "\x1b[0n", {}, 1},
      {"a malfunction is an answer too", "\x1b[3n", {}, 1},
      {"between keys", "ab\x1b[0nc\x1b[A", {key('a'), key('b'), key('c'), kUp}, 1},
      {"two in a row", "\x1b[0n\x1b[0n", {}, 2},
      {"in a paste",
       "\x1b[200~ab\x1b[0ncd\x1b[201~",
       {begins, key('a'), key('b'), key('c'), key('d'), ends},
       1},
      {"a paste line end before it",
       "\x1b[200~a\r\x1b[0nb\x1b[201~",
       {begins, key('a'), key(' '), key('b'), ends},
       1},
      {"after a typed Esc", "\x1b\x1b[0n", {key(27)}, 1},
      {"after a typed Esc, then a key", "\x1b\x1b[0nx", {key(27), key('x')}, 1},
      {"other reports are no answer", "\x1b[5n\x1b[12;40R\x1b[?0n", {}, 0},
  };
  for (const Case& c : cases) {
    for (bool split : {false, true}) {
      // The count only adds up over a decoder's life, so each run needs a new one to start from 0.
      // The decoder is built here, not in a helper, because the count is read from it afterwards.
      KeyDecoder decoder(kDelKbs);
      Keys keys;
      auto deliver = [&](const std::string& k) { keys.push_back(k); };
      auto now = kStart;
      if (split) {
        for (char b : c.bytes) {
          decoder.feed(std::string_view(&b, 1), now, deliver);
          now += 1ms;
        }
      } else {
        decoder.feed(c.bytes, now, deliver);
      }
      decoder.poll(now + 1s, deliver);
      EXPECT_EQ(keys, c.keys) << c.name << (split ? ", a byte per read" : "");
      EXPECT_EQ(decoder.status_reports(), c.answers)
          << c.name << (split ? ", a byte per read" : "");
    }
  }
}

// Lets a test choose the instant of each read and poll, in milliseconds after kStart. googletest
// builds a new fixture for each test, so decoder and keys start empty; within a test keys_ keeps
// growing, and each check lists all keys delivered so far.
class KeyDecoderTiming : public testing::Test {
 protected:
  void feed(std::string_view bytes, std::chrono::milliseconds at) {
    decoder_.feed(bytes, kStart + at, deliver_);
  }
  void poll(std::chrono::milliseconds at) { decoder_.poll(kStart + at, deliver_); }

  KeyDecoder decoder_{kDelKbs};
  Keys keys_;
  KeyInput::Deliver deliver_ = [this](const std::string& k) { keys_.push_back(k); };
};

// The limit is inclusive: a poll at 24 ms delivers nothing, one at exactly 25 ms delivers Esc and
// clears the deadline.
TEST_F(KeyDecoderTiming, EscStandsAloneAfterSilence) {
  feed("\x1b", 0ms);
  EXPECT_EQ(keys_, Keys{});
  EXPECT_EQ(decoder_.deadline(), kStart + KeyDecoder::kEscTimeout);
  poll(24ms);
  EXPECT_EQ(keys_, Keys{});
  poll(25ms);
  EXPECT_EQ(keys_, Keys{key(27)});
  EXPECT_EQ(decoder_.deadline(), std::nullopt);
}

TEST_F(KeyDecoderTiming, NothingWaitsAfterCompleteKeys) {
  feed("ab\x1b[A", 0ms);
  EXPECT_EQ(keys_, (Keys{key('a'), key('b'), kUp}));
  EXPECT_EQ(decoder_.deadline(), std::nullopt);
}

TEST_F(KeyDecoderTiming, KeyWithinTheTimeoutIsAlt) {
  feed("\x1b", 0ms);
  // The second byte completes Alt+X, so the key is there without any poll.
  feed("x", 10ms);
  EXPECT_EQ(keys_, Keys{alt(45)});
}

TEST_F(KeyDecoderTiming, KeyAfterTheTimeoutFollowsEsc) {
  feed("\x1b", 0ms);
  // No poll ran after the Esc, so feed itself has to settle bytes whose 25 ms are over before it
  // takes new ones. Otherwise a late poll would turn Esc and x into Alt+X.
  feed("x", 30ms);
  EXPECT_EQ(keys_, (Keys{key(27), key('x')}));
}

TEST_F(KeyDecoderTiming, FunctionKeyAfterEsc) {
  feed("\x1b", 0ms);
  poll(30ms);
  feed("\x1b[15~", 100ms);
  EXPECT_EQ(keys_, (Keys{key(27), F(5)}));
}

TEST_F(KeyDecoderTiming, SequenceSplitAcrossReadsWaitsForItsEnd) {
  feed("\x1b[1", 0ms);
  feed(";5", 5ms);
  EXPECT_EQ(keys_, Keys{});
  feed("P", 10ms);
  EXPECT_EQ(keys_, Keys{F(1)});
}

TEST_F(KeyDecoderTiming, SilenceCountsFromTheLastByte) {
  feed("\x1b[", 0ms);
  feed("1", 20ms);
  // 30 ms after the Esc but only 10 ms after the 1, so nothing may be given up yet. The deadline
  // is 20 + 25 = 45 ms, and the ~ at 40 ms still completes Home.
  poll(30ms);
  EXPECT_EQ(decoder_.deadline(), kStart + 45ms);
  feed("~", 40ms);
  EXPECT_EQ(keys_, Keys{kHome});
}

TEST_F(KeyDecoderTiming, SilenceEndsAnUnfinishedSequence) {
  feed("\x1b[1;5", 0ms);
  poll(30ms);
  // The unfinished sequence was dropped by the poll at 30 ms, so this A is a typed letter and not
  // the end of Ctrl+Up.
  feed("A", 40ms);
  EXPECT_EQ(keys_, Keys{key('A')});
}

TEST_F(KeyDecoderTiming, SilenceEndsAnOverlongSequence) {
  // 42 bytes, more than kMaxSequence. While the rest of the sequence is being skipped a deadline
  // must still be set, or poll would never end the skipping and the 5 typed later would be
  // swallowed as one more digit of it.
  feed("\x1b[" + std::string(40, '1'), 0ms);
  ASSERT_NE(decoder_.deadline(), std::nullopt);
  poll(30ms);
  EXPECT_EQ(decoder_.deadline(), std::nullopt);
  feed("5", 40ms);
  EXPECT_EQ(keys_, Keys{key('5')});
}

}  // namespace
}  // namespace hell
