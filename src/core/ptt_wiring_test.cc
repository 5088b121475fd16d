/*
 * Checks that WIRING strings parse into the right PttWiring, that wrong ones are refused with a
 * helpful message, and that the help text agrees with the parser. Two tables drive most of it:
 * accepted strings with the whole expected struct and its description, and refused strings with a
 * part of the message. Small builders make the expected structs, starting from the defaults of
 * PttWiring, so a field that a form doesn't use must come back from the parser with its default.
 * The examples in the help text go through the parser as well, which ties the two together.
 */
#include "core/ptt_wiring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/command_line.h"

namespace hell {
namespace {

using ::testing::HasSubstr;

// Base of the three builders below. It leaves `text` empty; the test that compares fills it in
// from the table row.
PttWiring wiring(PttKind kind, std::string device = "", bool low = false) {
  PttWiring s;
  s.kind = kind;
  s.device = std::move(device);
  s.active_low = low;
  return s;
}

// `baud` 0 stands for a WIRING without a BAUD field. `gpio` keeps its default of 3 even here,
// since equality compares that field for a rig too.
PttWiring rig(int model, std::string device, int baud) {
  PttWiring s = wiring(PttKind::kRig, std::move(device));
  s.model = model;
  s.baud = baud;
  return s;
}

// The default port must be passed explicitly: PttWiring itself starts with port 0, while a parsed
// "rigctld" is expected to hold 4532.
PttWiring endpoint(PttKind kind, std::string host, int port) {
  PttWiring s = wiring(kind);
  s.host = std::move(host);
  s.port = port;
  return s;
}

// Serves both cm108, where `gpio` is the pin, and gpio, where it is the line offset.
PttWiring line(PttKind kind, std::string device, int gpio, bool low = false) {
  PttWiring s = wiring(kind, std::move(device), low);
  s.gpio = gpio;
  return s;
}

// `description` is compared in full with describe_ptt(), not as a substring.
struct Good {
  const char* text;
  PttWiring expected;
  const char* description;
};

TEST(PttWiring, ParsesEveryFormWithItsDefaults) {
  // The colons are the hard part. A text that begins with "/" is one device, however many colons
  // it holds. In a rig form only the last field can be BAUD: "...usb-FTDI:port0:4800" gives the
  // device "...usb-FTDI:port0" and 4800 bit/s, while the last field "1.0" of a by-path link holds
  // a "." and so stays in the device. Empty fields take the default, as in "cm108::8" (first
  // interface found, GPIO 8) and "rigctld::4534" (localhost).
  const Good cases[] = {
      {"/dev/ttyUSB0", wiring(PttKind::kRts, "/dev/ttyUSB0"), "RTS of /dev/ttyUSB0"},
      {"ttyUSB0", wiring(PttKind::kRts, "ttyUSB0"), "RTS of ttyUSB0"},
      {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0",
       wiring(PttKind::kRts, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"),
       "RTS of /dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"},
      {"rts:/dev/ttyUSB0", wiring(PttKind::kRts, "/dev/ttyUSB0"), "RTS of /dev/ttyUSB0"},
      {"dtr:/dev/ttyUSB1", wiring(PttKind::kDtr, "/dev/ttyUSB1"), "DTR of /dev/ttyUSB1"},
      {"-rts:/dev/ttyUSB0", wiring(PttKind::kRts, "/dev/ttyUSB0", true),
       "RTS (active low) of /dev/ttyUSB0"},
      {"-dtr:/dev/ttyS0", wiring(PttKind::kDtr, "/dev/ttyS0", true),
       "DTR (active low) of /dev/ttyS0"},
      {"cm108", line(PttKind::kCm108, "", 3), "GPIO 3 of the CM108 interface found first"},
      {"cm108:", line(PttKind::kCm108, "", 3), "GPIO 3 of the CM108 interface found first"},
      {"cm108:/dev/hidraw2", line(PttKind::kCm108, "/dev/hidraw2", 3),
       "GPIO 3 of the CM108 interface /dev/hidraw2"},
      {"cm108:/dev/hidraw2:4", line(PttKind::kCm108, "/dev/hidraw2", 4),
       "GPIO 4 of the CM108 interface /dev/hidraw2"},
      {"cm108::8", line(PttKind::kCm108, "", 8), "GPIO 8 of the CM108 interface found first"},
      {"gpio:gpiochip0:17", line(PttKind::kGpio, "gpiochip0", 17), "GPIO line 17 of gpiochip0"},
      {"-gpio:/dev/gpiochip1:0", line(PttKind::kGpio, "/dev/gpiochip1", 0, true),
       "GPIO line 0 (active low) of /dev/gpiochip1"},
      {"rig:1:/dev/null", rig(1, "/dev/null", 0), "CAT of hamlib rig 1 on /dev/null"},
      {"rig:3073:/dev/ttyUSB0:19200", rig(3073, "/dev/ttyUSB0", 19200),
       "CAT of hamlib rig 3073 on /dev/ttyUSB0 at 19200 bit/s"},
      {"rig:1014:/dev/serial/by-id/usb-FTDI:port0:4800",
       rig(1014, "/dev/serial/by-id/usb-FTDI:port0", 4800),
       "CAT of hamlib rig 1014 on /dev/serial/by-id/usb-FTDI:port0 at 4800 bit/s"},
      // The links of /dev/serial/by-path hold colons, and end in the interface.
      {"rig:3085:/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0",
       rig(3085, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0", 0),
       "CAT of hamlib rig 3085 on /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0"},
      {"rig:1035:/dev/serial/by-path/platform-3f980000.usb-usb-0:1.2:1.0-port0:38400",
       rig(1035, "/dev/serial/by-path/platform-3f980000.usb-usb-0:1.2:1.0-port0", 38400),
       "CAT of hamlib rig 1035 on /dev/serial/by-path/platform-3f980000.usb-usb-0:1.2:1.0-port0 "
       "at 38400 bit/s"},
      {"rigctld", endpoint(PttKind::kRigctld, "localhost", 4532), "rigctld at localhost:4532"},
      {"rigctld:10.0.0.2", endpoint(PttKind::kRigctld, "10.0.0.2", 4532),
       "rigctld at 10.0.0.2:4532"},
      {"rigctld:shack:4533", endpoint(PttKind::kRigctld, "shack", 4533), "rigctld at shack:4533"},
      {"rigctld::4534", endpoint(PttKind::kRigctld, "localhost", 4534),
       "rigctld at localhost:4534"},
      {"flrig", endpoint(PttKind::kFlrig, "localhost", 12345), "flrig at localhost:12345"},
      {"flrig:127.0.0.1:12346", endpoint(PttKind::kFlrig, "127.0.0.1", 12346),
       "flrig at 127.0.0.1:12346"},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.text);
    // A copy, because the table is const; `text` has to be set since the defaulted operator==
    // compares it with the other fields.
    PttWiring expected = c.expected;
    expected.text = c.text;
    const PttWiring got = parse_ptt_wiring(c.text);
    EXPECT_EQ(got, expected) << describe_ptt(got);
    EXPECT_EQ(describe_ptt(got), c.description);
  }
}

// `says` is only a part of the message, so the wording around it may change without breaking the
// test.
struct Bad {
  const char* text;
  const char* says;
};

TEST(PttWiring, RefusesWhatIsNoFormAndSaysWhatTheFormIs) {
  // Numbers are tried just outside their ranges: GPIO 0 and 9 around 1..8, ports 0 and 65536
  // around 1..65535, and a BAUD of 99999999999, which doesn't fit a 32-bit int. A field too many
  // is refused as well ("cm108:a:3:4"), and so is a minus sign before a bare device: active low
  // needs the line named, as in "-rts:/dev/ttyUSB0". A trailing colon after a rig's device makes
  // an empty BAUD, which is an error and not the model's default.
  const Bad cases[] = {
      {"", "empty"},
      {"rts", "DEVICE is missing, e.g. rts:/dev/ttyUSB0"},
      {"rts:", "DEVICE is missing"},
      {"dtr:", "DEVICE is missing, e.g. dtr:/dev/ttyUSB0"},
      {"-cm108", "only rts:, dtr: and gpio: lines can be active low"},
      {"-rigctld", "only rts:, dtr: and gpio: lines can be active low"},
      {"-/dev/ttyUSB0", "can be active low"},
      {"cm108:/dev/hidraw0:0", "GPIO is 1 to 8"},
      {"cm108:/dev/hidraw0:9", "GPIO is 1 to 8"},
      {"cm108:/dev/hidraw0:x", "GPIO is 1 to 8"},
      {"cm108:a:3:4", "cm108[:HIDRAW[:GPIO]]"},
      {"gpio", "gpio:CHIP:LINE"},
      {"gpio:gpiochip0", "gpio:CHIP:LINE"},
      {"gpio::4", "gpio:CHIP:LINE"},
      {"gpio:gpiochip0:-1", "LINE is the line's number"},
      {"gpio:gpiochip0:17a", "LINE is the line's number"},
      {"rig", "MODEL is hamlib's model number (rigctl -l lists them)"},
      {"rig:yaesu:/dev/ttyUSB0", "not \"yaesu\""},
      {"rig:0:/dev/ttyUSB0", "MODEL is hamlib's model number"},
      {"rig:1", "DEVICE is missing"},
      {"rig:1:", "DEVICE is missing"},
      {"rig:1::9600", "DEVICE is missing"},
      {"rig:1:/dev/ttyUSB0:0", "BAUD is a bit rate, a positive whole number such as 9600"},
      {"rig:1:/dev/ttyUSB0:-5",
       "BAUD is a bit rate, a positive whole number such as 9600, not "
       "\"-5\""},
      {"rig:1:/dev/ttyUSB0:abc",
       "BAUD is a bit rate, a positive whole number such as 9600, not "
       "\"abc\""},
      {"rig:1:/dev/ttyUSB0:", "not \"\""},
      {"rig:1:/dev/ttyUSB0:99999999999", "BAUD is a bit rate"},
      {"rigctld:h:0", "PORT is a TCP port, 1 to 65535"},
      {"rigctld:h:65536", "PORT is a TCP port"},
      {"flrig:h:http", "not \"http\""},
      {"flrig:a:1:2", "flrig[:HOST[:PORT]]"},
      {"hamlib:1", "no kind of PTT is called \"hamlib\""},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      const PttWiring s = parse_ptt_wiring(c.text);
      // Reached only when the parser accepted the text; the description shows what it was taken
      // for.
      ADD_FAILURE() << "parsed as " << describe_ptt(s);
    } catch (const UsageError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.says));
      // Whatever the reason, a message must quote the WIRING as typed, even an empty one (--ptt
      // ""), and point to the help.
      EXPECT_THAT(e.what(), HasSubstr("--ptt \"" + std::string(c.text) + "\""));
      EXPECT_THAT(e.what(), HasSubstr("--ptt help"));
    }
  }
}

// Every kind's name is taken as its kind, never as a serial device's RTS by
// its bare name (a name missing from the list of kinds would be).
TEST(PttWiring, EveryKindNameIsTakenAsItsKind) {
  const struct {
    const char* name;
    PttKind kind;
  } kinds[] = {{"rts", PttKind::kRts},     {"dtr", PttKind::kDtr}, {"gpio", PttKind::kGpio},
               {"cm108", PttKind::kCm108}, {"rig", PttKind::kRig}, {"rigctld", PttKind::kRigctld},
               {"flrig", PttKind::kFlrig}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    PttWiring bare;
    try {
      bare = parse_ptt_wiring(k.name);
    } catch (const UsageError&) {
      // The refusal is itself the proof here: a name taken for a serial device would have parsed.
      continue;  // a kind whose form needs more than its name
    }
    EXPECT_EQ(bare.kind, k.kind);
    // The kind alone can't tell for "rts": read as a bare device name it would also give kRts, but
    // with the device "rts".
    EXPECT_TRUE(bare.device.empty()) << "parsed as the device " << bare.device;
  }
  // A name that is no kind's stays a device's RTS.
  EXPECT_EQ(parse_ptt_wiring("ttyUSB0").kind, PttKind::kRts);
  EXPECT_EQ(parse_ptt_wiring("ttyUSB0").device, "ttyUSB0");
}

TEST(PttWiring, HelpShowsEveryForm) {
  const std::string help = ptt_wiring_help();
  // The last three entries are no forms but the group names that the help has to mention.
  for (const char* form :
       {"rts:DEVICE", "dtr:DEVICE", "-rts:DEVICE", "cm108[:HIDRAW[:GPIO]]", "gpio:CHIP:LINE",
        "-gpio:CHIP:LINE", "rig:MODEL:DEVICE[:BAUD]", "rigctld[:HOST[:PORT]]",
        "flrig[:HOST[:PORT]]", "dialout", "plugdev", "gpio group"}) {
    EXPECT_THAT(help, HasSubstr(form));
  }
  // Every example line parses.
  std::size_t at = 0;
  int examples = 0;
  // Walks through the help from one "--ptt " to the next. Each example runs up to the next blank
  // or line end, so an example in the help must be followed by one of these, not by punctuation.
  while ((at = help.find("--ptt ", at)) != std::string::npos) {
    // Steps over the six characters of "--ptt ", which also keeps find() from returning the same
    // place again.
    at += 6;
    const std::string example = help.substr(at, help.find_first_of(" \n", at) - at);
    // These two follow "--ptt " in the help but are no wirings to parse.
    if (example == "WIRING" || example == "help") continue;
    SCOPED_TRACE(example);
    EXPECT_NO_THROW(parse_ptt_wiring(example));
    ++examples;
  }
  // Without the count the loop would pass on a help text that shows no examples at all. Adding or
  // removing an example means changing this number.
  EXPECT_EQ(examples, 9);
}

}  // namespace
}  // namespace hell
