#pragma once
// Host only: every key and value of a hive as one line each, in the form hivexml (Debian
// libhivex-bin 1.3.23) prints them, read two ways: from hivexml's XML, and from the library's walk
// rendered by the rules hivexml follows. Equal lists mean the same names, types and data.
//
// A key is "key <path>", the path being the key names from the root's down, joined by '\'. A value
// is "value <path> | <name> | <type> | <text>", the name "(default)" for the default value. Types
// and texts as hivexml gives them:
//   string, expand, link   the UTF-16LE data up to its first NUL unit, as UTF-8; data that is not
//                          UTF-16 is "bad-string", "bad-expand", "bad-link" with base64 text
//   string-list            each NUL-ended piece of the data, written "[a][bc]"; "bad-string-list"
//   int32                  REG_DWORD (little-endian) and REG_DWORD_BIG_ENDIAN as signed decimal,
//                          -1 when shorter than 4 bytes; int64 for REG_QWORD likewise
//   none, binary, resource-list, resource-description, resource-requirements, unknown
//                          base64 of the data
// Names are C strings in hivex: a name holding a NUL character ends there.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hive/hive_file.h"
#include "platform/text.h"

namespace hivexml_listing {

// UTF-16LE code units [0, units) of `data` as UTF-8; false on an unpaired surrogate.
inline bool Utf16ToUtf8(const std::uint8_t* data, std::size_t units, std::string& out) {
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t c = data[2 * i] | (data[2 * i + 1] << 8);
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 1 >= units) return false;
      const std::uint32_t low = data[2 * i + 2] | (data[2 * i + 3] << 8);
      if (low < 0xDC00 || low >= 0xE000) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c < 0xE000) {
      return false;
    }
    AppendUtf8(out, c);
  }
  return true;
}

// Code units before the first NUL unit, looking at whole units only.
inline std::size_t UnitsBeforeNul(const std::uint8_t* data, std::size_t size) {
  std::size_t units = 0;
  while (2 * units + 1 < size && (data[2 * units] || data[2 * units + 1])) ++units;
  return units;
}

inline std::string Base64(const std::vector<std::uint8_t>& data) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::uint32_t n = (data[i] << 16) | (i + 1 < data.size() ? data[i + 1] << 8 : 0) |
                            (i + 2 < data.size() ? data[i + 2] : 0);
    out.push_back(digits[(n >> 18) & 63]);
    out.push_back(digits[(n >> 12) & 63]);
    out.push_back(i + 1 < data.size() ? digits[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < data.size() ? digits[n & 63] : '=');
  }
  return out;
}

// A stored name (8-bit Latin-1, or UTF-16LE when wide) as hivex gives it: UTF-8, cut at a NUL.
inline std::string NameText(const std::string& raw, bool wide) {
  std::string out;
  if (wide) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(raw.data());
    if (!Utf16ToUtf8(data, UnitsBeforeNul(data, raw.size()), out)) return "<not UTF-16>";
  } else {
    for (char c : raw) {
      if (c == 0) break;
      AppendUtf8(out, static_cast<std::uint8_t>(c));
    }
  }
  return out;
}

// "<type> | <text>" of a value's type number and data.
inline std::string ValueText(std::uint32_t type, const std::vector<std::uint8_t>& data) {
  const auto integer = [&](std::size_t size, bool big_endian) {
    if (data.size() < size) return std::string("-1");
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < size; ++i) n |= std::uint64_t{data[big_endian ? size - 1 - i : i]} << (8 * i);
    char text[32];
    if (size == 4) {
      std::snprintf(text, sizeof text, "%d", static_cast<std::int32_t>(static_cast<std::uint32_t>(n)));
    } else {
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n));
    }
    return std::string(text);
  };
  switch (type) {
    case 1:
    case 2:
    case 6: {
      const char* name = type == 1 ? "string" : type == 2 ? "expand" : "link";
      std::string text;
      if (!Utf16ToUtf8(data.data(), UnitsBeforeNul(data.data(), data.size()), text))
        return std::string("bad-") + name + " | " + Base64(data);
      return std::string(name) + " | " + text;
    }
    case 7: {
      std::string text;
      for (std::size_t at = 0; at < data.size();) {
        const std::size_t units = UnitsBeforeNul(data.data() + at, data.size() - at);
        std::string piece;
        if (!Utf16ToUtf8(data.data() + at, units, piece)) return "bad-string-list | " + Base64(data);
        text += "[" + piece + "]";
        at += 2 * units + 2;
      }
      return "string-list | " + text;
    }
    case 4:
      return "int32 | " + integer(4, false);
    case 5:
      return "int32 | " + integer(4, true);
    case 11:
      return "int64 | " + integer(8, false);
    case 0:
      return "none | " + Base64(data);
    case 3:
      return "binary | " + Base64(data);
    case 8:
      return "resource-list | " + Base64(data);
    case 9:
      return "resource-description | " + Base64(data);
    case 10:
      return "resource-requirements | " + Base64(data);
    default:
      return "unknown | " + Base64(data);
  }
}

inline void WalkKey(Hive& hive, std::uint32_t node, const std::string& path, std::vector<std::uint32_t>& on_path,
                    std::vector<std::string>& lines) {
  if (std::find(on_path.begin(), on_path.end(), node) != on_path.end() || on_path.size() > 512) {
    lines.push_back("cycle at " + path);
    return;
  }
  on_path.push_back(node);
  lines.push_back("key " + path);
  HiveValueInfo value;
  std::uint32_t position = 0;
  int r = 0;
  while ((r = ex_next_v(node, hive, value, position)) == 1) {
    const std::string name = value.name == "@" && !value.wide_name ? "" : NameText(value.name, value.wide_name);
    const auto data = read_value_data(hive, value.offset);
    lines.push_back("value " + path + " | " + (name.empty() ? "(default)" : name) + " | " +
                    (data ? ValueText(value.type, *data) : "unreadable"));
  }
  if (r < 0) lines.push_back("values unreadable at " + path);
  HiveSubkey key;
  position = 0;
  while ((r = ex_next(node, hive, position, key)) == 1) {
    WalkKey(hive, key.offset + 4, path + "\\" + NameText(key.name, key.wide_name), on_path, lines);
  }
  if (r < 0) lines.push_back("subkeys unreadable at " + path);
  on_path.pop_back();
}

// The library's walk of the whole hive.
inline std::vector<std::string> FromLibrary(Hive& hive) {
  std::vector<std::string> lines;
  const std::uint32_t root = trav_path(hive, 0, "\\", false);
  if (root == 0) return {"no root"};
  HiveKeyView self;
  if (!read_key_view(hive, root + 4, self)) return {"root is no key"};
  std::vector<std::uint32_t> on_path;
  WalkKey(hive, root + 4, NameText(std::string(self.name), self.wide_name), on_path, lines);
  return lines;
}

// Entity and character references of XML text, decoded; bytes hivexml writes raw stay as they are.
inline std::string XmlText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out.push_back(text[i]);
      continue;
    }
    const std::size_t end = text.find(';', i);
    if (end == std::string::npos) return out + "<bad reference>";
    const std::string ref = text.substr(i + 1, end - i - 1);
    if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "amp") out += '&';
    else if (ref == "quot") out += '"';
    else if (ref == "apos") out += '\'';
    else if (ref.size() > 2 && ref[0] == '#' && ref[1] == 'x') AppendUtf8(out, std::stoul(ref.substr(2), nullptr, 16));
    else if (ref.size() > 1 && ref[0] == '#') AppendUtf8(out, std::stoul(ref.substr(1)));
    else out += "<unknown reference " + ref + ">";
    i = end;
  }
  return out;
}

// hivexml's output as lines. Reads the elements hivexml writes: node (name), value (type, key or
// default, value) with string children for string lists; others are skipped.
inline std::vector<std::string> FromHivexml(const std::string& xml) {
  std::vector<std::string> lines;
  std::vector<std::string> path;
  std::string value_head;  // "value <path> | <name> | <type> | " of the open value element
  std::string value_text;
  std::string* text_target = nullptr;
  std::string piece;
  std::size_t at = 0;
  while (at < xml.size()) {
    if (xml[at] != '<') {
      const std::size_t end = xml.find('<', at);
      const std::string text = xml.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (text_target) *text_target += XmlText(text);
      at = end == std::string::npos ? xml.size() : end;
      continue;
    }
    if (xml.compare(at, 2, "<?") == 0) {
      at = xml.find("?>", at);
      at = at == std::string::npos ? xml.size() : at + 2;
      continue;
    }
    const bool closing = xml[at + 1] == '/';
    std::size_t i = at + (closing ? 2 : 1);
    std::string tag;
    while (i < xml.size() && xml[i] != ' ' && xml[i] != '>' && xml[i] != '/') tag += xml[i++];
    std::vector<std::pair<std::string, std::string>> attributes;
    while (i < xml.size() && xml[i] != '>' && xml[i] != '/') {
      while (xml[i] == ' ') ++i;
      std::string name;
      while (i < xml.size() && xml[i] != '=' && xml[i] != '>' && xml[i] != '/') name += xml[i++];
      if (i >= xml.size() || xml[i] != '=') break;
      const std::size_t open = xml.find('"', i);
      const std::size_t close = xml.find('"', open + 1);
      attributes.emplace_back(name, XmlText(xml.substr(open + 1, close - open - 1)));
      i = close + 1;
    }
    const bool empty_element = i < xml.size() && xml[i] == '/';
    at = xml.find('>', i);
    at = at == std::string::npos ? xml.size() : at + 1;
    const auto attribute = [&](const char* name) {
      for (const auto& [key, text] : attributes) {
        if (key == name) return text;
      }
      return std::string();
    };
    const auto joined = [&] {
      std::string out;
      for (const std::string& name : path) out += (out.empty() ? "" : "\\") + name;
      return out;
    };
    if (!closing && tag == "node") {
      path.push_back(attribute("name"));
      lines.push_back("key " + joined());
      if (empty_element) path.pop_back();
    } else if (closing && tag == "node") {
      if (!path.empty()) path.pop_back();
    } else if (!closing && tag == "value") {
      const std::string name = attribute("default") == "1" ? "(default)" : attribute("key");
      value_head = "value " + joined() + " | " + name + " | " + attribute("type") + " | ";
      value_text = attribute("value");
      // libxml2 breaks base64 into lines of 72 characters.
      if (attribute("encoding") == "base64") std::erase_if(value_text, [](char c) { return c == '\r' || c == '\n'; });
      if (empty_element) lines.push_back(value_head + value_text);
    } else if (closing && tag == "value") {
      lines.push_back(value_head + value_text);
    } else if (!closing && tag == "string") {
      piece.clear();
      text_target = &piece;
      if (empty_element) {
        value_text += "[]";
        text_target = nullptr;
      }
    } else if (closing && tag == "string") {
      value_text += "[" + piece + "]";
      text_target = nullptr;
    }
  }
  return lines;
}

}  // namespace hivexml_listing
