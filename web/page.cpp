// SPDX-License-Identifier: MIT
#include "page.h"

#include <cstdio>

#include "assets.h"
#include "output.h"
#include "tool.h"

namespace gridkit {

namespace {

// The length of the UTF-8 sequence at s[at], or 0 when none starts there.
std::size_t utf8length(std::string_view s, std::size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  // The lead byte's top bits give the length: 0xE2 >> 4 is 0xE, so 3. A continuation byte such as
  // 0x82 matches no case and gives 0.
  const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  // A sequence cut off by the end of s counts as none, which also keeps the loop below within
  // bounds.
  if (n == 0 || at + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[at + k]) >> 6) != 0x2) return 0;
  return n;
}

}  // namespace

std::string htmltext(std::string_view s) {
  std::string out;
  // One pass over the input, so the & of a reference just written is not escaped again.
  for (char c : s) switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  return out;
}

std::string jsonstring(std::string_view s) {
  std::string out = "\"";
  char esc[8];
  for (std::size_t at = 0; at < s.size();) {
    const std::size_t n = utf8length(s, at);
    if (n == 0) {
      out += "\\ufffd";
      ++at;
      continue;
    }
    const auto b = static_cast<unsigned char>(s[at]);
    if (n == 1 && (b < 0x20 || b == '<' || b == '>' || b == '&' || b == 0x7F)) {
      std::snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
    } else if (n == 1 && (b == '"' || b == '\\')) {
      out += '\\';
      out += static_cast<char>(b);
    } else {
      out.append(s.substr(at, n));
    }
    at += n;
  }
  return out + "\"";
}

std::string jsoncolours(const palette& p) {
  std::string s = "[";
  char hex[16];
  for (std::size_t i = 0; i < p.size(); ++i) {
    // The comma goes before each entry but the first, so an empty palette gives [].
    std::snprintf(hex, sizeof hex, "%s\"%02x%02x%02x\"", i ? "," : "", p[i].red, p[i].green, p[i].blue);
    s += hex;
  }
  return s + "]";
}

std::string pagehead(const pageparts& p) {
  std::string h;
  h.reserve(p.body.size() + p.style.size() + 1024);
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src ";
  h += p.scriptsource;
  h += "; style-src ";
  h += p.stylesource;
  h += "; img-src data:; base-uri 'none'; form-action 'none'\">\n<meta name=\"viewport\" content=\"width=device-width, "
       "initial-scale=1\">\n<link rel=\"icon\" href=\"data:,\">\n<title>";
  // Only the title is escaped here; the other parts go in as they are.
  h += htmltext(p.title);
  h += "</title>\n<style>";
  // The policy's hash covers the exact text between the tags, so even an added newline would make
  // the browser refuse the style.
  h += p.style;
  h += "</style>\n</head>\n<body>\n";
  h += p.body;
  // Left open for the JSON; pagetail closes it.
  h += "\n<script type=\"application/json\" id=\"data\">";
  return h;
}

std::string pagetail(const pageparts& p) {
  // Both scripts share one element, so scriptsource must be the hash of view_js directly followed
  // by p.script.
  return "</script>\n<script>" + std::string(assets::view_js) + p.script + "</script>\n</body>\n</html>\n";
}

std::string page(const pageparts& p) { return pagehead(p) + p.data + pagetail(p); }

void ewritepage(const char* path, const std::string& html) { ewritewhole(path, html, msg_page_create, msg_page_write); }

}  // namespace gridkit
