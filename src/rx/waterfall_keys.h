// What each key of the live waterfall does: one table, as the transmitters'
// function keys are, and the help line made from it.
#ifndef HELL_RX_WATERFALL_KEYS_H_
#define HELL_RX_WATERFALL_KEYS_H_

#include <span>
#include <string>

#include "rx/live_waterfall.h"

namespace hell::rx {

struct WaterfallKey {
  int scan = 0;      // an extended key's scan code (core/key.h), or 0
  char typed = 0;    // else the character typed
  const char* help;  // its part of the help line; nullptr: shares the one before
  KeyAction (*act)(LiveWaterfall& fall);
};

std::span<const WaterfallKey> waterfall_keys();

// Acts on a key of core/key.h; kNone for a key of no meaning.
KeyAction act_on_key(LiveWaterfall& fall, const std::string& key);

// The help line naming the keys, at most `width` characters.
std::string waterfall_help(int width);

}  // namespace hell::rx

#endif  // HELL_RX_WATERFALL_KEYS_H_
