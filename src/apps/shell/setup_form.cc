/*
 * Lets an operator edit a settings file on the terminal and puts the result in place without a
 * half-written file ever standing at its path. run_setup_form reads the bytes, splits them into
 * strings with fields_as_written, and hands a Form to edit_form. That loop draws, waits for a key,
 * lets take_key change the Form, and runs check_form again unless the key only moved. The bytes
 * written are those of the last check, and the bytes read at the start supply both the line end
 * and the backup. The terminal is restored before any closing message is printed.
 */
#include "apps/shell/setup_form.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/key.h"
#include "core/program_end.h"
#include "core/settings_reader.h"

namespace hell {
namespace {

constexpr int kTitleRow = 2;
// Field i stands on row 4 + i, so 19 fields fit (rows 4 to 22) before kMessageRow.
constexpr int kFirstFieldRow = 4;
constexpr int kMessageRow = 23;
constexpr int kHelpRow = 24;
constexpr int kNameColumn = 3;
constexpr int kValueColumn = 22;
constexpr int kValueWidth = 80 - kValueColumn;
constexpr char kHelp[] =
    "Up/Down field  Backspace erase  Ctrl+U empty  F2 write the file  Esc leave it";

[[noreturn]] void cannot_write(const std::string& path, int error) {
  // The promise in this text holds because replace_file comes here only before its rename, or when
  // the rename itself failed.
  throw FatalError("cannot write " + path + ": " + std::strerror(error) +
                   "; the settings file is as it was");
}

// `bytes` into a new file beside `path`, then renamed over it.
void replace_file(const std::string& path, const std::string& bytes, mode_t mode) {
  const std::string fresh = path + ".new";
  ::unlink(fresh.c_str());
  // With O_EXCL the open fails if something has taken the name since the unlink, instead of
  // writing into a file that another process made.
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) cannot_write(fresh, errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal that came before any byte was written is no failure; the same write is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so ENOSPC stands for it. The value is saved first
      // because close and unlink may change errno.
      const int error = n < 0 ? errno : ENOSPC;
      ::close(fd);
      ::unlink(fresh.c_str());
      cannot_write(fresh, error);
    }
    // A write may take fewer bytes than asked for; the loop goes on from the first byte not yet
    // written.
    done += static_cast<std::size_t>(n);
  }
  // The bytes must be on the disk before the rename gives them the real name, else a crash could
  // leave that name on an empty or partial file.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    cannot_write(fresh, error);
  }
  // Both names are in the same folder, so the rename stays within one file system and swaps the
  // file in one step: a reader opens either the old file or the new one.
  if (::rename(fresh.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    cannot_write(path, error);
  }
}

// The form's state: the values and where the operator is.
struct Form {
  // Held by reference: the format must outlive the form. It needs at least one field, as draw and
  // take_key index the selected value without a test.
  const SettingsFormat& format;
  // One value for each of format.fields, in the same order.
  std::vector<std::string> values;
  std::size_t selected = 0;
  // Its bad_field counts from 1, with 0 for none, while `selected` counts from 0.
  FormCheck check;
};

void draw(Screen& s, const std::string& title, const Form& form) {
  s.clear();
  s.put_text(kTitleRow, kNameColumn, title);
  for (std::size_t i = 0; i < form.format.fields.size(); ++i) {
    const int row = kFirstFieldRow + static_cast<int>(i);
    const bool bad = form.check.bad_field == static_cast<int>(i + 1);
    s.put_text(row, 1, std::string(i == form.selected ? ">" : " ") + (bad ? "!" : " "));
    s.put_text(row, kNameColumn, form.format.fields[i].name);
    // A value of up to 57 characters is shown whole. A longer one becomes "<" and its last 56,
    // again 57: of 60 characters the first 4 are hidden. The column left over is for the cursor.
    const std::string& value = form.values[i];
    // The end of a long value, where the typing goes on.
    const std::string shown = value.size() < static_cast<std::size_t>(kValueWidth)
                                  ? value
                                  : "<" + value.substr(value.size() - kValueWidth + 2);
    s.put_text(row, kValueColumn, shown);
  }
  if (form.check.bad_field != 0) {
    s.put_text(kMessageRow, 1, "! " + form.check.message);
  }
  s.put_text(kHelpRow, 1, kHelp);
  const std::string& value = form.values[form.selected];
  // The cursor stands just behind the text shown: column 25 for 3 characters, and column 79 for 57
  // or more.
  const int end =
      kValueColumn + static_cast<int>(std::min<std::size_t>(value.size(), kValueWidth - 1));
  s.locate(kFirstFieldRow + static_cast<int>(form.selected), end);
}

// What a key did to the form.
enum class FormKey { kMoved, kEdited, kWrite, kLeave };

// Changes at most the selected value or the selection. kEdited is also the answer for Enter, Tab
// and ignored control codes, which costs only one more check.
FormKey take_key(Form& form, const std::string& key) {
  std::string& value = form.values[form.selected];
  const std::size_t last = form.format.fields.size() - 1;
  if (key == "\x1b") return FormKey::kLeave;
  if (is_extended(key)) {
    const int scan = scan_code_of(key);
    // Up and Down stop at the first and last field, whereas Enter and Tab go from the last one
    // round to the first.
    if (scan == scan::kUp && form.selected > 0) --form.selected;
    if (scan == scan::kDown && form.selected < last) ++form.selected;
    return scan == scan::kF2 ? FormKey::kWrite : FormKey::kMoved;
  }
  const auto code = static_cast<unsigned char>(key[0]);
  if (code == '\r' || code == '\t') {
    form.selected = form.selected < last ? form.selected + 1 : 0;
  } else if (code == '\b' || code == 127) {
    if (!value.empty()) value.pop_back();
  } else if (code == 21) {  // Ctrl+U
    value.clear();
  } else if (code >= 32) {
    value += key;
  }
  return FormKey::kEdited;
}

// Edits the form on the console until Esc, or F2 on a form that checks;
// returns whether it wrote the file. Throws FatalError or Terminated.
bool edit_form(Console& console, Form& form, const std::string& title, const std::string& path,
               const std::string& before) {
  const std::string line_end = line_end_of(before);
  // Refreshes the message and the bytes together, so what draw shows and what F2 writes come from
  // the same check.
  const auto recheck = [&] { form.check = check_form(form.format, form.values, line_end, path); };
  recheck();
  for (;;) {
    draw(console.screen(), title, form);
    const FormKey key = take_key(form, console.keyboard().read_blocking());
    if (key == FormKey::kLeave) return false;
    if (key == FormKey::kMoved) continue;
    recheck();
    if (key != FormKey::kWrite) continue;
    if (form.check.bad_field != 0) {
      // From counting by 1 to counting by 0: bad_field 3 selects index 2. Nothing is written, and
      // the next draw puts the cursor on the refused field.
      form.selected = static_cast<std::size_t>(form.check.bad_field - 1);
      continue;
    }
    write_settings_with_backup(path, before, form.check.bytes);
    return true;
  }
}

}  // namespace

// The reader moves on by one field with each call, so format.fields must be in the file's order.
std::vector<std::string> fields_as_written(const SettingsFormat& format, std::string_view bytes) {
  FieldReader reader(bytes);
  std::vector<std::string> values;
  for (const FormField& field : format.fields) {
    if (field.text) {
      const TextField f = reader.read_text();
      values.push_back(f.status == FieldStatus::kOk ? f.text : std::string());
    } else {
      const NumberField f = reader.read_number();
      // The number's own spelling is kept, so "1e1" is not turned into 10 and "x" stays there to
      // be corrected.
      values.push_back(f.status == FieldStatus::kPastEnd ? std::string() : std::string(f.written));
    }
  }
  return values;
}

void write_settings_with_backup(const std::string& path, const std::string& before,
                                const std::string& bytes) {
  struct stat info {};
  // The mask drops the file type and keeps the permission bits. 0644 serves when stat fails, as
  // for a file that is not there.
  const mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
  // The backup goes first: if it fails, the exception leaves before `path` is touched.
  replace_file(path + ".bak", before, mode);
  replace_file(path, bytes, mode);
}

int run_setup_form(const ProgramIdentity& id, const std::string& path,
                   const SettingsFormat& format) {
  std::string before;
  try {
    // Read before the terminal is taken over, so a refusal is printed on an ordinary screen.
    before = read_settings_file(path);
  } catch (const FatalError& e) {
    print_error(id, e.what());
    return kExitError;
  }
  Form form{format, fields_as_written(format, before), 0, {}};
  Console console(id);
  try {
    console.start_terminal();
  } catch (const FatalError& e) {
    return console.fail_start(e);
  }
  bool written = false;
  try {
    written = edit_form(console, form, std::string(id.name) + " settings: " + path, path, before);
  } catch (const FatalError& e) {
    console.terminal().restore();
    print_error(id, e.what());
    return kExitError;
  } catch (const Terminated& t) {
    console.end_start_by_signal(t.signal);
  }
  console.terminal().restore();
  if (!written) {
    std::cout << id.name << ": " << path << " left as it was\n";
  } else {
    std::cout << id.name << ": wrote " << path << "; the file before it is " << path << ".bak\n";
  }
  return kExitOk;
}

}  // namespace hell
