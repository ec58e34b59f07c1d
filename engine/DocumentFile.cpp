// The ".pfg" document text: writer, reader and the conversion of version 0.5.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "core/Processor.h"
#include "core/SigGraph.h"
#include "engine/Contraption.h"
#include "engine/ContraptionFactory.h"
#include "engine/Document.h"
#include "engine/Notices.h"
#include "engine/PropertyControllerTable.h"
#include "engine/SampleFile.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

// Captions and texts for the message boxes. WriteFile adds one more newline after SaveFailedText
// before the path, which leaves a blank line between them.
const std::string AppCaption = "Patchforge";
const std::string ReadCaption = "Error Reading Document";
const std::string OpenFailedText = "An error occurred while opening the document.\n";
const std::string SaveFailedText = "An error occurred while saving the document.\n";
const std::string NotADocumentText = "The specified file is not an Patchforge document.";
const std::string NewerVersionText =
    "The specified document was created by a newer version of Patchforge and cannot be opened.";
const std::string ConversionFailedText =
    "The specified document was created by an older version of Patchforge and could not be "
    "converted: no temporary file could be made for the conversion.";

// The classic locale makes numbers read and write with a '.' decimal point and no digit grouping,
// whatever the global locale is.
std::istringstream ClassicIn(std::string text) {
  std::istringstream is(std::move(text));
  is.imbue(std::locale::classic());
  return is;
}

std::ostringstream ClassicOut() {
  std::ostringstream os;
  os.imbue(std::locale::classic());
  return os;
}

// Lines of a text; Windows line ends lose their CR.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = next;
  }
  return lines;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Item lines begin with a tab; keyword lines do not.
bool IsItem(std::string_view line) { return !line.empty() && line.front() == '\t'; }

// The end (exclusive) of the item lines that follow line `i`.
std::size_t ItemsEnd(const std::vector<std::string_view>& lines, std::size_t i) {
  while (i < lines.size() && IsItem(lines[i])) ++i;
  return i;
}

// Written with the stream's default six significant digits, so 133.3333… becomes "133.333".
std::string TempoText(double bpm) {
  auto os = ClassicOut();
  os << bpm;
  return os.str();
}

// `bpm` keeps the parsed value even when false is returned.
bool ReadTempo(std::string_view line, double& bpm) {
  auto is = ClassicIn(std::string(line));
  if (!(is >> bpm)) return false;
  const double samples = PFDocument::SamplesPerTickOf(bpm);
  if (samples == 0.0) return false;
  // Kept only when the file it is saved in reads back: near the ends of the
  // number range the rounding of the written value could take it outside.
  double again = 0.0;
  // Writes the tempo the clock would actually play, reads that text back, and requires the result
  // to still be usable. This is exactly what a save followed by a reopen would do.
  auto back = ClassicIn(TempoText(PFDocument::TempoOf(samples)));
  return static_cast<bool>(back >> again) && PFDocument::SamplesPerTickOf(again) > 0.0;
}

struct Connection {
  std::string source;
  int outlet = 0;
  std::string destination;
  int inlet = 0;
};

bool ReadConnection(std::string_view line, Connection& c) {
  auto is = ClassicIn(std::string(line));
  // The fields are, in order: source name, outlet, destination name, inlet. The chain stops at the
  // first field that fails.
  return ReadToken(is, c.source) && (is >> c.outlet) && ReadToken(is, c.destination) && (is >> c.inlet);
}

// The controller line: its instance name and the table text after it.
bool SplitControllerLine(std::string_view line, std::string& name, std::string& text) {
  auto is = ClassicIn(std::string(line));
  if (!ReadToken(is, name)) return false;
  std::string rest;
  std::getline(is, rest);
  // Only one separator after the name is dropped. An empty rest still succeeds, with empty text.
  if (!rest.empty() && (rest.front() == '\t' || rest.front() == ' ')) rest.erase(0, 1);
  text = std::string(TrimRight(rest));
  return true;
}

// Checks a contraption record's shape without making anything: two names,
// then exactly four brace groups (properties, presets, reserved, editor
// state), quoted texts taken whole.
bool CheckRecordShape(std::string_view line, std::string& what) {
  auto is = ClassicIn(std::string(line));
  std::string type, name;
  // Reaching the end right after the two names means the record has no groups at all.
  if (!ReadToken(is, type) || !ReadToken(is, name) || is.eof()) {
    what = "a contraption record has no names";
    return false;
  }
  const auto at = is.tellg();
  // If tellg fails (-1), the rest is taken as empty, and the count of zero groups below rejects
  // the record.
  const std::string_view rest = line.substr(at < 0 ? line.size() : static_cast<std::size_t>(at));
  int depth = 0, groups = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (quoted) {
      // A backslash inside quotes skips the next character, so an escaped quote does not end the
      // quoted text.
      if (c == '\\')
        ++i;
      else if (c == '"')
        quoted = false;
      continue;
    }
    if (c == '"') {
      // A quote outside any brace group is not allowed, and stopping here leaves groups short of
      // four.
      if (depth == 0) break;
      quoted = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      // An extra closing brace ends the scan with depth below zero.
      if (--depth < 0) break;
      if (depth == 0) ++groups;
    } else if (depth == 0 && c != ' ' && c != '\t') {
      // Any stray text between groups forces depth to -1, so the check below fails.
      depth = -1;
      break;
    }
  }
  // For example, "{ a \"}\" } { } { } { }" passes: the quoted brace is skipped, and four top-level
  // groups close. "{ } { }" fails with groups at 2.
  if (quoted || depth != 0 || groups != 4) {
    what = "the record of " + name + " is incomplete or damaged";
    return false;
  }
  return true;
}

// The whole body, before anything of the open document is touched.
bool CheckBody(const std::vector<std::string_view>& lines, std::size_t i, std::size_t& errorLine,
               std::string& what) {
  // Walks the sections the same way ReadBody does. Unknown keywords and their item lines are
  // passed over without being checked.
  while (i < lines.size()) {
    const std::string_view keyword = TrimRight(lines[i]);
    const std::size_t keywordLine = i++;
    const std::size_t end = ItemsEnd(lines, i);
    if (keyword == "end") return true;
    if (keyword == "tempo:") {
      double bpm = 0.0;
      if (i == end) {
        errorLine = keywordLine;
        what = "the tempo has no value";
        return false;
      }
      // Only the first item line of the tempo section is checked, and it is the only one ReadBody
      // uses.
      if (!ReadTempo(lines[i], bpm)) {
        errorLine = i;
        what = "the tempo is not a usable number of beats per minute";
        return false;
      }
    } else if (keyword == "contraptions:") {
      for (std::size_t k = i; k < end; ++k)
        if (!CheckRecordShape(lines[k], what)) {
          errorLine = k;
          return false;
        }
    } else if (keyword == "connections:") {
      Connection c;
      for (std::size_t k = i; k < end; ++k)
        if (!ReadConnection(lines[k], c)) {
          errorLine = k;
          what = "a connection is damaged";
          return false;
        }
    } else if (keyword == "controllers:") {
      std::string name, text;
      for (std::size_t k = i; k < end; ++k)
        if (!SplitControllerLine(lines[k], name, text)) {
          errorLine = k;
          what = "a controller line has no contraption name";
          return false;
        }
    }
    i = end;
  }
  // With no "end" line, the error points at the last line, counted from zero within the body.
  errorLine = lines.empty() ? 0 : lines.size() - 1;
  what = "the document ends before its \"end\" line";
  return false;
}

std::string DamagedText(std::size_t line, const std::string& what, bool loaded) {
  // `line` counts from zero, so one is added for the message.
  std::string text = "The document is damaged at line " + std::to_string(line + 1) + ": " + what + ".";
  text += loaded ? "\n\nWhat could be read has been loaded into a new untitled document."
                 : "\n\nThe document was not opened.";
  return text;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::error_code ec;
  // Directories and other non-regular paths are refused. The binary mode keeps CR characters for
  // the line splitter to handle, and `text` stays untouched on any failure.
  if (!fs::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream os;
  os << in.rdbuf();
  if (in.bad()) return false;
  text = os.str();
  return true;
}

// Writes `text` next to `path` and moves it over the old file only when
// everything was written; the old file stays as it was otherwise. Where
// `path` is a symbolic link, the file it names is the one replaced. Returns
// why it failed, or nothing.
std::error_code WriteFileSafely(const std::string& path, const std::string& text) {
  std::error_code ec;
  const std::optional<fs::path> file = FileBehindLinks(path, ec);
  // The link is resolved first, so the temporary file and the replacement happen where the real
  // file lives.
  if (!file) return ec;
  const fs::path& target = *file;
  fs::path folder = target.parent_path();
  // A bare file name has no parent, so the temporary file goes into the current directory, next to
  // the target.
  if (folder.empty()) folder = ".";
  fs::path temp;
  try {
    std::string prefix(1, '.');
    prefix += target.filename().string();
    prefix += '.';
    temp = MakeTempFile(prefix, folder);
  } catch (const fs::filesystem_error& e) {
    return e.code();
  }
  if (FILE* f = std::fopen(temp.c_str(), "wb")) {
    // Only the first error is kept; each later step fills ec only while it is still clear.
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) ec = LastFileError();
    if (std::fflush(f) != 0 && !ec) ec = LastFileError();
    if (std::fclose(f) != 0 && !ec) ec = LastFileError();
  } else {
    ec = LastFileError();
  }
  // Syncs the file before it takes the name.
  if (!ec && !ReplaceFileWith(temp, target, ec) && !ec) ec = std::make_error_code(std::errc::io_error);
  if (ec) {
    std::error_code ignored;
    // On any failure the temporary file is removed; an error during removal is ignored, so the
    // first cause is the one returned.
    fs::remove(temp, ignored);
  }
  return ec;
}

// Stops before `stop` or a newline and leaves that character in the stream for the caller.
std::string ReadUpTo(std::istream& in, char stop) {
  std::string s;
  for (int c = in.peek(); c != std::char_traits<char>::eof() && c != stop && c != '\n'; c = in.peek())
    s.push_back(static_cast<char>(in.get()));
  return s;
}

bool GetLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Version 0.5

void UpgradeSDelayRecord(std::istream& in, std::ostream& out) {
  char c = 0;
  // These reads skip whitespace: the first takes the opening brace, the second the first character
  // inside it. An empty group "{ }" is then recognised by a '}' right away.
  if (!(in >> c) || !(in >> c)) return;
  if (c == '}') {
    out << "{  }";
    return;
  }
  in.putback(c);
  long long a = 0, b = 0, e = 0;
  double x = 0, y = 0;
  char sep = 0;
  in >> a >> sep >> b >> sep >> x >> sep >> y >> sep >> e >> sep;
  // The fifth value moved to the front.
  out << "{ " << e << ", " << a << ", " << b << ", " << x << ", " << y << " }";
}

// For example, "{ 0.1, 0.9, 3 }" becomes "{ 0.1 0.9,  3 }". Everything after the second separator,
// up to and including the first '}', is copied byte for byte.
void UpgradeModulatorRecord(std::istream& in, std::ostream& out) {
  char c = 0;
  if (!(in >> c) || !(in >> c)) return;
  if (c == '}') {
    out << "{  }";
    return;
  }
  in.putback(c);
  float low = 0, high = 0;
  char sep = 0;
  if (!(in >> low >> sep >> high >> sep)) return;
  // The two former values become one range; the rest is copied as it is.
  out << "{ " << low << ' ' << high << ", ";
  for (int ch = in.get(); ch != std::char_traits<char>::eof(); ch = in.get()) {
    out.put(static_cast<char>(ch));
    if (ch == '}') break;
  }
}

void UpgradeDocumentFormat(std::istream& in, std::ostream& out) {
  // The converted text starts with its own 0.6 header, so ReadFile can parse it again from the
  // top.
  out << ".pfg 0.6\n";
  std::string keyword, rest;
  bool ended = false;
  while (GetLine(in, keyword)) {
    if (keyword == "end") {
      ended = true;
      break;
    }
    out << keyword << '\n';
    // Only item lines of "contraptions:" are looked into. Every other line is copied whole by the
    // GetLine below.
    const bool records = keyword == "contraptions:";
    while (in.peek() == '\t') {
      in.get();
      out << '\t';
      if (records) {
        const std::string type = ReadUpTo(in, '\t');
        out << type;
        const bool sdelay = type == "SDelay";
        // Only SDelay, Phaser and Flanger records change, and only when a tab follows the type.
        // The name is copied, then the main values group is converted.
        if ((sdelay || type == "Phaser" || type == "Flanger") && in.peek() == '\t') {
          in.get();
          out << '\t' << ReadUpTo(in, '\t') << '\t';
          if (in.peek() == '\t') in.get();
          auto convert = [&] {
            if (sdelay)
              UpgradeSDelayRecord(in, out);
            else
              UpgradeModulatorRecord(in, out);
          };
          convert();
          char c = 0;
          // After the main group, a preset group must open with '{'. Anything else fails the
          // stream, which stops the conversion at the check after the item loop.
          if (in >> c && c != '{') in.setstate(std::ios::failbit);
          if (in) {
            out << "\t{ ";
            // Up to 20 preset entries are converted, separated by commas. A '}' in place of the
            // separator ends the list.
            for (int i = 0; i < 20 && in; ++i) {
              convert();
              if (!(in >> c) || c == '}') break;
              if (i < 19) out << ", ";
            }
            out << " }";
          }
        }
      }
      // Whatever remains of the line, such as later groups, is copied unchanged.
      GetLine(in, rest);
      out << rest << '\n';
    }
    // Once the stream has failed, no further sections are converted and no "end" is written.
    if (!in) break;
  }
  // A document cut short stays without its end, so the reader refuses it
  // instead of taking the part for the whole.
  if (ended) out << "end\n";
}

// ---------------------------------------------------------------------------
// Writing

std::string PFDocument::WriteText() {
  // The section order matters: ReadBody handles sections in file order, and "connections:" and
  // "controllers:" look up names that "contraptions:" has already read.
  auto os = ClassicOut();
  os << ".pfg 0.6\n";
  os << "tempo:\n\t" << TempoText(GetTempo()) << '\n';
  if (appData_) appData_->WriteSections(os);

  PFContraptionFactory& factory = ContraptionFactory();
  std::vector<PFContraption*> contraptions;
  for (int i = 0; i < factory.GetContraptionCount(); ++i) {
    PFContraption* c = factory.GetContraption(i);
    // Only this graph's contraptions are kept, in the factory's order. The same list drives all
    // three sections, so every name written in them has a record.
    if (c->GetProcessor()->Context() == graph_.get()) contraptions.push_back(c);
  }

  os << "contraptions:\n";
  for (PFContraption* c : contraptions) {
    os << '\t';
    c->Write(os);
    os << '\n';
  }

  os << "connections:\n";
  for (PFContraption* c : contraptions) {
    for (int n = 0; n < c->GetConnectionCount(); ++n) {
      int inlet = 0, outlet = 0;
      PFContraption* source = nullptr;
      // Connections are taken from each destination contraption and written as source, outlet,
      // destination, inlet separated by tabs, which is the order ReadConnection expects.
      if (c->GetConnection(n, inlet, source, outlet) && source)
        os << '\t' << source->GetName() << '\t' << outlet << '\t' << c->GetName() << '\t' << inlet << '\n';
    }
  }

  os << "controllers:\n";
  for (PFContraption* c : contraptions) {
    const PFPropertyControllerTable* table = c->FindControllerTable();
    // Contraptions with no controllers get no line.
    if (!table || !table->HasControllers()) continue;
    os << '\t' << c->GetName() << '\t';
    table->Write(os);
    os << '\n';
  }

  os << "end\n";
  // Text files of the format end their lines with CR LF, as they always have.
  std::string text;
  // For example, "end\n" becomes "end\r\n". The reader's SplitLines, TrimRight and GetLine drop
  // the CR again.
  for (char c : os.str()) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

bool PFDocument::WriteFile(const std::string& path) {
  if (const std::error_code ec = WriteFileSafely(path, WriteText())) {
    // The file and what kept it from being written, under the usual text.
    Message(SaveFailedText + "\n" + path + ": " + ec.message(), AppCaption);
    return false;
  }
  // The saved file's folder becomes where its sound files are looked for, but only while this is
  // the current document.
  SetSoundfileFolder(path);
  return true;
}

// ---------------------------------------------------------------------------
// Reading

bool PFDocument::ReadFile(const std::string& path, bool& replaced) {
  keepModified_ = false;
  // ClearContents, called from ReadBody, reads this path. ForgetOnReturn clears it on every return
  // and on an exception.
  readingPath_ = path;
  struct ForgetOnReturn {
    std::string& path;
    ~ForgetOnReturn() { path.clear(); }
  } forget{readingPath_};
  std::string text;
  if (!ReadWholeFile(path, text)) {
    Message(OpenFailedText, AppCaption);
    return false;
  }

  // Header lines until version 0.6; a 0.5 document is converted first.
  bool converted = false;
  std::size_t pos = 0;
  for (;;) {
    if (pos >= text.size()) {
      Message(NotADocumentText, ReadCaption);
      return false;
    }
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    // A header line is a first word up to a space, then a version number.
    auto header = ClassicIn(text.substr(pos, end - pos));
    pos = end + 1;
    std::string word;
    float version = 0.0f;
    std::getline(header, word, ' ');
    if (word.size() > 99 || word != ".pfg" || !(header >> version)) {
      Message(NotADocumentText, ReadCaption);
      return false;
    }
    // The version is parsed as a float and compared with float literals, so the text "0.6" matches
    // 0.6f exactly. Any other version below 0.6, apart from 0.5, sends the loop on to the next
    // line as a further header.
    if (version == 0.6f) break;
    if (version > 0.6f) {
      Message(NewerVersionText, ReadCaption);
      return false;
    }
    if (version == 0.5f) {
      // Converted through a file of our own in the temporary folder.
      fs::path temp;
      try {
        temp = MakeTempFile("pf");
      } catch (const std::exception&) {
        Message(ConversionFailedText, ReadCaption);
        return false;
      }
      // Only the text after the 0.5 header line is converted, and UpgradeDocumentFormat writes its
      // own header.
      auto in = ClassicIn(pos < text.size() ? text.substr(pos) : std::string());
      bool written = false;
      {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.imbue(std::locale::classic());
        UpgradeDocumentFormat(in, out);
        out.close();
        // Checked after close, so a failure while flushing the data also counts as not written.
        written = static_cast<bool>(out);
      }
      std::string convertedText;
      const bool readBack = written && ReadWholeFile(temp.string(), convertedText);
      std::error_code ec;
      // The temporary file is removed whether or not its contents were read back.
      fs::remove(temp, ec);
      if (!readBack) {
        Message(ConversionFailedText, ReadCaption);
        return false;
      }
      text = std::move(convertedText);
      // Back to the start of the converted text, whose 0.6 header ends the loop on the next pass.
      pos = 0;
      converted = true;
    }
  }

  bool ok = false;
  // Taken before the body is read, so only sound file loads started by this read are reported.
  const std::uint64_t loads = PFSampleLoadMark();
  try {
    ok = ReadBody(text, pos, replaced);
  } catch (const std::exception& e) {
    // Whatever was loaded must not pass for the whole document.
    if (replaced) keepModified_ = true;
    Message(std::string("The document could not be read: ") + e.what(), ReadCaption);
    return false;
  }
  // A converted document stays modified, so it is not taken as saved in the new format.
  if (replaced && converted) keepModified_ = true;
  // Runs only when the contents were replaced; a refused file started no loads.
  if (replaced) ReportSampleLoads(loads);
  return ok;
}

void PFDocument::ReportSampleLoads(std::uint64_t mark) {
  // The sound files its players name are in memory before the document
  // plays, so its first blocks (and a render right after) sound complete.
  PFWaitForSampleLoads();
  std::string text;
  // Each failure is one line, and they are shown together in a single message.
  for (const std::string& failure : PFSampleLoadFailures(mark)) text += failure + "\n";
  if (!text.empty()) Message(text + "Contraptions whose sound file cannot be read stay silent.", AppCaption);
}

// The whole body is checked first, so a malformed file changes nothing. Only after that are the
// contents cleared and rebuilt section by section, each section in file order.
bool PFDocument::ReadBody(const std::string& text, std::size_t start, bool& replaced) {
  const std::vector<std::string_view> lines =
      SplitLines(std::string_view(text).substr(std::min(start, text.size())));
  // Line numbers for messages count the header lines before the body.
  const std::size_t headerLines =
      SplitLines(std::string_view(text).substr(0, std::min(start, text.size()))).size();

  std::size_t errorLine = 0;
  std::string what;
  if (!CheckBody(lines, 0, errorLine, what)) {
    Message(DamagedText(headerLines + errorLine, what, false), ReadCaption);
    return false;
  }

  ClearContents();
  replaced = true;

  PFContraptionFactory& factory = ContraptionFactory();
  std::vector<std::string> unknown;
  // Names as the file writes them; a contraption may have been renamed.
  std::map<std::string, PFContraption*, std::less<>> byFileName;
  bool damaged = false;
  // Only the first damage is kept for the message; reading goes on so that as much as possible is
  // loaded.
  auto damage = [&](std::size_t line, std::string message) {
    if (!damaged) {
      damaged = true;
      errorLine = line;
      what = std::move(message);
    }
  };

  std::size_t i = 0;
  PFDeferredFormOpening deferred; // editors open after the read, not under the lock
  while (i < lines.size()) {
    const std::string keyword(TrimRight(lines[i]));
    ++i;
    const std::size_t end = ItemsEnd(lines, i);
    if (keyword == "end") break;
    if (keyword == "tempo:") {
      double bpm = 120.0;
      // A tempo that cannot be read leaves the 120 set by ClearContents.
      if (i < end && ReadTempo(lines[i], bpm)) SetTempo(bpm);
    } else if (keyword == "contraptions:") {
      for (std::size_t k = i; k < end; ++k) {
        // The leading tab is dropped. One stream feeds the factory; the second stream only picks
        // out the file name for messages and for the connection lookup.
        auto is = ClassicIn(std::string(lines[k].substr(1)));
        std::string fileName;
        {
          auto names = ClassicIn(std::string(lines[k].substr(1)));
          std::string type;
          ReadToken(names, type);
          ReadToken(names, fileName);
        }
        PFContraption* made = nullptr;
        try {
          // The guard lives inside the try block, so the lock is already released when either
          // handler runs.
          std::lock_guard guard(graph_->lock);
          made = factory.ReadContraption(is, graph_.get());
        } catch (const PFUnknownContraptionTypeError& e) {
          unknown.push_back(e.TypeName());
          continue;
        } catch (const std::exception& e) {
          damage(k, "the record of " + fileName + " could not be made (" + e.what() + ")");
          continue;
        }
        ShowPendingNotices(); // what a maker had to say, now the lock is free
        // emplace keeps the first contraption for a name, so a later record with the same file
        // name never takes its connections.
        if (made) byFileName.emplace(fileName, made);
        // A stream left failed means the record was read only in part, even if a contraption was
        // made.
        if (!is)
          damage(k,
                 made ? "the values of " + fileName + " cannot be read" : "a contraption record is damaged");
      }
    } else if (keyword == "connections:") {
      for (std::size_t k = i; k < end; ++k) {
        Connection c;
        // Lines that fail to parse or name unknown contraptions are skipped silently, because
        // CheckBody has already vouched for their shape.
        if (!ReadConnection(lines[k], c)) continue;
        auto source = byFileName.find(c.source);
        auto destination = byFileName.find(c.destination);
        if (source == byFileName.end() || destination == byFileName.end()) continue;
        PFContraption* from = source->second;
        PFContraption* to = destination->second;
        // Indices outside the contraptions' inlets and outlets are dropped.
        if (c.outlet < 0 || c.outlet >= from->GetOutletCount() || c.inlet < 0 ||
            c.inlet >= to->GetInletCount())
          continue;
        // The lock is taken per connection rather than for the whole section.
        std::lock_guard guard(graph_->lock);
        graph_->Connect(from->GetProcessor(), c.outlet, to->GetProcessor(), c.inlet);
      }
    } else if (keyword == "controllers:") {
      for (std::size_t k = i; k < end; ++k) {
        std::string name, text;
        if (!SplitControllerLine(lines[k], name, text)) continue;
        auto found = byFileName.find(name);
        if (found == byFileName.end()) continue;
        // The table takes the graph lock while it makes and sets up controllers,
        // and refuses values the audio thread must never see.
        auto is = ClassicIn(std::move(text));
        found->second->GetControllerTable()->Read(is);
        // Only the failure flag counts; a table that reads its text in part without failing is
        // accepted.
        if (is.fail()) damage(k, "the controllers of " + name + " cannot be read");
      }
    } else if (appData_) {
      std::string section;
      for (std::size_t k = i; k < end; ++k) {
        section.append(lines[k]);
        section.push_back('\n');
      }
      auto is = ClassicIn(std::move(section));
      appData_->ReadSection(keyword, is);
    }
    i = end;
  }

  // Editors open for every contraption in the factory once the read is done, now that the deferral
  // still holds off nothing under the lock.
  for (int n = 0; n < factory.GetContraptionCount(); ++n)
    factory.GetContraption(n)->GetFormState().OpenMarkedForm();

  // Damage takes precedence: unknown types are not reported separately when the document is also
  // damaged.
  if (damaged) {
    // Untitled and modified: a plain Save can never put this over the original.
    keepModified_ = true;
    Message(DamagedText(headerLines + errorLine, what, true), ReadCaption);
    return false;
  }
  if (!unknown.empty()) {
    // Any unknown type makes the read return false, even though the rest of the document has
    // loaded.
    if (pfDialogs_) pfDialogs_->ReportUnknownContraptions(unknown);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The patch clipboard

PFPastedPatch PFDocument::PastePatchText(const std::string& text) {
  // Read straight from a stream, line by line. Each contraption and each wire takes the graph lock
  // on its own, through NewContraptionNamed and Connect.
  auto in = ClassicIn(text);
  PFPastedPatch pasted;
  std::map<std::string, PFContraption*> byName; // names as the text gives them
  auto skipLine = [&in] {
    in.clear();
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  };
  std::string line;
  while (GetLine(in, line)) {
    if (line == "end") break;
    if (line == "contraptions:") {
      while (in.peek() == '\t') {
        std::string type, name;
        // A record without two names is dropped along with the rest of its line.
        if (!ReadToken(in, type) || !ReadToken(in, name)) {
          skipLine();
          continue;
        }
        PFContraption* c = nullptr;
        try {
          // The name given in the text is only a request, and the contraption may receive a
          // different one. Wires are therefore matched through byName, which keeps the text's
          // names.
          c = NewContraptionNamed(type, name);
        } catch (const PFUnknownContraptionTypeError& e) {
          // The rest of the paste still goes in; this one is reported.
          pasted.problems.push_back(e.what());
        }
        if (c) {
          byName.emplace(name, c);
          pasted.contraptions.push_back(c);
          // The record's values follow the names on the same line. A failed read is cleared so
          // that skipLine can move on to the next record.
          if (!c->Read(in)) in.clear();
        }
        // Runs for every record, including unknown types, whose values are never read.
        skipLine();
      }
    } else if (line == "connections:") {
      while (in.peek() == '\t') {
        std::string wire;
        GetLine(in, wire);
        Connection c;
        if (!ReadConnection(wire, c)) continue;
        auto s = byName.find(c.source), d = byName.find(c.destination);
        if (s == byName.end() || d == byName.end()) continue;
        // Connect checks the indices itself; only the wires the graph accepted are reported back.
        if (Connect(s->second, c.outlet, d->second, c.inlet))
          pasted.connections.push_back({s->second, c.outlet, d->second, c.inlet});
      }
    } else {
      while (in.peek() == '\t') skipLine();
    }
  }
  return pasted;
}
