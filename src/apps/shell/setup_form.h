// --setup: the settings file's fields as a form on the terminal. Each field
// is checked as it is typed by the rules of the start-up (the edition's
// reader), the refusal shown beside it; F2 writes the file, atomically, the
// file before it kept as FILE.bak, in the file's own line ends and with
// double quotes where a text needs them; Esc leaves it as it was.
//
// Main's thread; takes the terminal over for the form's run.
#ifndef HELL_APPS_SHELL_SETUP_FORM_H_
#define HELL_APPS_SHELL_SETUP_FORM_H_

#include <string>
#include <string_view>
#include <vector>

#include "apps/shell/program_shell.h"
#include "core/settings_form.h"

namespace hell {

// The fields of `bytes` as they are written (numbers as typed, even where
// they are no number); a field past the end of the file is empty.
std::vector<std::string> fields_as_written(const SettingsFormat& format, std::string_view bytes);

// Writes `bytes` to `path` through a new file renamed over it, after the
// bytes that were there (`before`) have gone to `path`.bak the same way.
// Throws FatalError naming what failed; `path` is then as it was.
void write_settings_with_backup(const std::string& path, const std::string& before,
                                const std::string& bytes);

// Runs the form on `path`; returns the exit status (kExitOk after F2 or
// Esc, kExitError when the file cannot be read or written).
int run_setup_form(const ProgramIdentity& id, const std::string& path,
                   const SettingsFormat& format);

}  // namespace hell

#endif  // HELL_APPS_SHELL_SETUP_FORM_H_
