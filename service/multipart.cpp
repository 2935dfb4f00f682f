/*
 * Splits a multipart/form-data body into its parts in two steps: multipart_boundary_of takes the
 * boundary from the Content-Type value, then parse_multipart walks the body from delimiter to
 * delimiter, reading each part's headers and cutting out its data. Both the request's header value
 * and a part's Content-Disposition go through split_parameters, so one set of quoting rules holds
 * for both. Names, filenames and content types are copied into the part, but its data stays a view
 * into the body, which must outlive the parts.
 */
#include "service/multipart.h"

#include <cctype>

#include "service/ascii_text.h"

namespace {

// Counts every header line of a part, the ones whose names are ignored included.
constexpr std::size_t kMaxHeadersPerPart = 8;

// RFC 2046 bchars.
bool is_boundary_char(char c) {
  // The cast matters: a byte above 127 may be a negative char, which std::isalnum must not be
  // given.
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  return std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

// Views into the text given to split_parameters, valid only as long as that text.
struct Parameter {
  std::string_view name;
  std::string_view value;
};

// "type; a=b; c=\"d;e\"" -> the type and the parameters. False for a parameter without "=" or an
// unclosed quote. Quoted values end at the next quote: no escapes inside.
bool split_parameters(std::string_view text, std::string_view& type, std::vector<Parameter>& parameters) {
  std::size_t semicolon = text.find(';');
  type = trim_blanks(text.substr(0, semicolon));
  std::size_t i = semicolon == std::string_view::npos ? text.size() : semicolon + 1;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // A ";" with nothing but blanks after it ends the list without an error.
    if (i == text.size()) break;
    std::size_t equals = text.find('=', i);
    if (equals == std::string_view::npos) return false;
    Parameter parameter;
    parameter.name = trim_blanks(text.substr(i, equals - i));
    i = equals + 1;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '"') {
      std::size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      // A quoted value is not trimmed, so blanks inside the quotes count.
      parameter.value = text.substr(i + 1, close - i - 1);
      i = close + 1;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      // Refuses "a"b instead of silently dropping the b.
      if (i < text.size() && text[i] != ';') return false;
    } else {
      std::size_t end = text.find(';', i);
      if (end == std::string_view::npos) end = text.size();
      parameter.value = trim_blanks(text.substr(i, end - i));
      i = end;
    }
    if (parameter.name.empty()) return false;
    parameters.push_back(parameter);
    // Both branches above leave i at a ";" or at the end of the text, never inside a value.
    if (i < text.size()) ++i;  // the ";"
  }
  return true;
}

// The header block of one part, up to and without its empty line.
bool read_part_headers(std::string_view block, MultipartPart& part) {
  bool disposition_seen = false;
  bool type_seen = false;
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find("\r\n", start);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(start, end - start);
    // For a last line without CR LF this passes the block's end by two, which the loop's "<"
    // allows for.
    start = end + 2;
    if (++count > kMaxHeadersPerPart) return false;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view name = line.substr(0, colon);
    std::string_view value = trim_blanks(line.substr(colon + 1));
    if (ascii_equal_no_case(name, "Content-Disposition")) {
      if (disposition_seen) return false;
      disposition_seen = true;
      std::string_view type;
      std::vector<Parameter> parameters;
      if (!split_parameters(value, type, parameters) || !ascii_equal_no_case(type, "form-data")) return false;
      bool name_seen = false;
      for (const Parameter& parameter : parameters) {
        if (ascii_equal_no_case(parameter.name, "name")) {
          if (name_seen) return false;
          name_seen = true;
          part.name = std::string(parameter.value);
        } else if (ascii_equal_no_case(parameter.name, "filename")) {
          // Serves as the duplicate check too, so `part` must come in fresh. The flag is set even
          // for filename="", which still marks the part as a file.
          if (part.has_filename) return false;
          part.has_filename = true;
          part.filename = std::string(parameter.value);
        }
      }
      // Tests that the parameter was there, not that it holds text: name="" passes.
      if (!name_seen) return false;
    } else if (ascii_equal_no_case(name, "Content-Type")) {
      if (type_seen) return false;
      type_seen = true;
      part.content_type = std::string(value);
    }
  }
  return disposition_seen;
}

// The next delimiter at or after `from`: CR LF "--" boundary followed by "--" (the closing one) or
// by optional padding and CR LF. A look-alike followed by anything else is part of the data.
std::size_t find_delimiter(std::string_view body, std::size_t from, std::string_view delimiter) {
  while (true) {
    std::size_t at = body.find(delimiter, from);
    if (at == std::string_view::npos) return at;
    std::string_view after = body.substr(at + delimiter.size());
    if (after.substr(0, 2) == "--") return at;
    std::size_t i = 0;
    while (i < after.size() && (after[i] == ' ' || after[i] == '\t')) ++i;
    if (after.substr(i, 2) == "\r\n") return at;
    // Goes on one byte after the look-alike's start, so no real delimiter is skipped and the
    // search still advances each round.
    from = at + 1;
  }
}

}  // namespace

bool multipart_boundary_of(std::string_view content_type, std::string& boundary) {
  std::string_view type;
  std::vector<Parameter> parameters;
  if (!split_parameters(content_type, type, parameters) || !ascii_equal_no_case(type, "multipart/form-data")) return false;
  const Parameter* found = nullptr;
  for (const Parameter& parameter : parameters) {
    if (!ascii_equal_no_case(parameter.name, "boundary")) continue;
    // Two boundaries are refused, as nothing tells which of them the body uses.
    if (found) return false;
    found = &parameter;
  }
  // Only a quoted value can still end in a space here; a plain one was trimmed.
  if (!found || found->value.empty() || found->value.size() > 70 || found->value.back() == ' ') return false;
  for (char c : found->value) {
    if (!is_boundary_char(c)) return false;
  }
  boundary = std::string(found->value);
  return true;
}

bool parse_multipart(std::string_view body, std::string_view boundary, std::vector<MultipartPart>& parts) {
  // An empty boundary would leave CR LF "--" as the delimiter, which ordinary data may contain.
  if (boundary.empty()) return false;
  const std::string first = "--" + std::string(boundary);
  const std::string next = "\r\n" + first;
  // The first delimiter has no CR LF before it, so it is compared here at offset 0 and only the
  // later ones are searched for.
  if (body.substr(0, first.size()) != first) return false;
  std::vector<MultipartPart> out;
  std::size_t at = first.size();  // just after a delimiter
  while (true) {
    std::string_view rest = body.substr(at);
    // Reached at once for a body of just "--XYZ--": the call succeeds with no parts.
    if (rest.substr(0, 2) == "--") break;  // the closing delimiter
    // Transport padding (spaces, tabs) may follow a delimiter before its line end.
    std::size_t line_end = rest.find("\r\n");
    // find_delimiter has already checked this for later delimiters; for the first one it is the
    // only check, and refuses "--XYZQ" when the boundary is "XYZ".
    if (line_end == std::string_view::npos || !trim_blanks(rest.substr(0, line_end)).empty()) return false;
    at += line_end + 2;
    if (out.size() == kMaxMultipartParts) return false;
    MultipartPart part;
    std::size_t headers_end;
    if (body.substr(at, 2) == "\r\n") {
      headers_end = at;  // no headers at all, which read_part_headers refuses below
    } else {
      headers_end = body.find("\r\n\r\n", at);
      if (headers_end == std::string_view::npos) return false;
    }
    if (!read_part_headers(body.substr(at, headers_end - at), part)) return false;
    std::size_t data_start = headers_end + (headers_end == at ? 2 : 4);
    // The CR LF before a delimiter belongs to the delimiter, not to the data. With boundary "XYZ",
    // `next` is 7 bytes: data "abc" starting at 100 gives data_end 103, and the next round starts
    // at 110.
    std::size_t data_end = find_delimiter(body, data_start, next);
    if (data_end == std::string_view::npos) return false;
    part.data = body.substr(data_start, data_end - data_start);
    out.push_back(std::move(part));
    at = data_end + next.size();
  }
  parts = std::move(out);
  return true;
}
