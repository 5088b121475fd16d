// The operator's call sign (--call): the Morse identification made from it,
// and the placeholder that stands for it in the settings file's texts.
#ifndef HELL_CORE_CALL_SIGN_H_
#define HELL_CORE_CALL_SIGN_H_

#include <optional>
#include <string>
#include <string_view>

#include "core/settings.h"

namespace hell {

// Written in a macro text (QBF, CQ, QRA, F6), it is replaced by the call
// sign; written as the CW ID text, or inside it, by the call's Morse
// pattern. A file written before --call existed has no reason to hold it:
// as a CW ID it would be six pauses, in a macro six glyphs no one means.
inline constexpr std::string_view kCallPlaceholder = "%CALL%";

// The call in capitals when it is one: letters, digits and "/", 1 to 16 of
// them, at least one letter or digit; nullopt otherwise.
std::optional<std::string> normal_call_sign(std::string_view call);

// The CW ID text of `call` (a normal_call_sign) in the settings file's
// pattern form: each character's dashes and dots, characters separated by
// one blank, e.g. "- . ... -" for TEST.
std::string morse_pattern(std::string_view call);

// Puts the call sign into the texts read from `file`: the placeholder in
// each macro text, and in the CW ID text its pattern. An empty CW ID text
// becomes the call's pattern too (the file holds no pattern of its own); a
// CW ID with dashes and dots is the file's own and stays. Without a call
// (empty), a file that holds the placeholder is refused with FatalError
// naming `file` and saying how to give one; any other file is left as it is.
void apply_call_sign(Settings& settings, const std::string& call, const std::string& file);

}  // namespace hell

#endif  // HELL_CORE_CALL_SIGN_H_
