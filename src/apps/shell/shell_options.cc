/*
 * Takes the command-line options that the programs share into a ShellOptions, and holds the help
 * text and the checks that belong to them. take_shell_option handles the one option the scanner
 * stands on and answers false for a foreign one, so that a caller can offer it elsewhere. Bad
 * values end in UsageError before the field concerned is set.
 */
#include "apps/shell/shell_options.h"

#include <cmath>
#include <cstdlib>

#include "core/call_sign.h"

namespace hell {

// Divided by 20, not 10, because the factor is for amplitude and not power: -20 dB gives 10^-1 =
// 0.1.
float level_gain(float level_db) { return std::pow(10.0f, level_db / 20.0f); }

namespace {

// Options without a value, each tied to the bool it sets; two spellings may share one, as --help
// and -h do.
const FlagOption<ShellOptions> kShellFlags[] = {
    {"--setup", &ShellOptions::setup},     {"--no-station", &ShellOptions::no_station},
    {"--help", &ShellOptions::help},       {"-h", &ShellOptions::help},
    {"--version", &ShellOptions::version},
};

}  // namespace

// An option given twice overwrites its field, so the last one counts. with_station_options relies
// on this when it puts the command line behind the station file.
bool take_shell_option(OptionScanner& a, ShellOptions& o) {
  if (a.take_flag(kShellFlags, o)) return true;
  if (a.is("--config")) {
    o.config = a.value();
  } else if (a.is("--call")) {
    const std::string call = a.value();
    const std::optional<std::string> normal = normal_call_sign(call);
    if (!normal) {
      throw UsageError("--call is a call sign of letters, digits and \"/\" (up to 16), not \"" +
                       call + "\"");
    }
    o.call = *normal;
  } else if (a.is("--level")) {
    const std::string v = a.value();
    char* end = nullptr;
    const float db = std::strtof(v.c_str(), &end);
    // Refuses text without a number, text behind the number ("-6dB") and values out of range. The
    // range test is negated so that "nan", for which both comparisons are false, is refused too.
    if (end == v.c_str() || *end != '\0' || !(db <= 0 && db >= kLowestLevelDb)) {
      throw UsageError("--level is a number of dB from 0 down to -40, not \"" + v + "\"");
    }
    o.level_db = db + 0.0f;  // -0 shows as 0
  } else {
    return false;
  }
  return true;
}

void refuse_outputs_over_settings(const ShellOptions& o, bool answers_only,
                                  const std::vector<NamedFile>& outputs,
                                  std::string_view settings_file) {
  if (answers_only) return;
  // The label tells the user where the clashing path came from: the option if given, else the
  // default file.
  refuse_shared_files(outputs, {o.config ? "--config" : "the settings file",
                                o.config.value_or(std::string(settings_file))});
}

std::string shell_options_usage(const std::string& settings_file) {
  // The raw text opens with a line break, which ends this first line after the file name.
  return "  --config FILE      read the settings from FILE instead of " + settings_file +
         R"(
                     (looked for in the current folder, then in
                     $XDG_CONFIG_HOME/orrery, by default ~/.config/orrery)
  --call CALL        the station's call sign: %CALL% in the settings' texts
                     stands for it, and a CW ID line that is %CALL% or empty
                     sends it in Morse
  --level DB         the sound's level, 0 (full scale, the default) down to
                     -40 dB
  --setup            edit the settings file in a form on the terminal: each
                     field checked as at start-up; F2 writes it (the file
                     before it kept as FILE.bak), Esc leaves it as it was
  --no-station       do not read the station file
  --help             show this text
  --version          show the revision

The station file, $XDG_CONFIG_HOME/orrery/station (by default
~/.config/orrery/station), holds options given at every start, one a line
("--call DL1ABC", "--ptt-lead 150"); a line that begins with a program's
name is for that program alone, "#" starts a comment. The command line
overrides it: where it names an output of its own, the station file's is
not used.
)";
}

}  // namespace hell
