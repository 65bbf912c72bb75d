// SPDX-License-Identifier: MIT
// One self-contained HTML page: its style, script and data inline, nothing
// fetched. The Content-Security-Policy allows the page's own script and
// style (by their SHA-256) and nothing else: no connections, no base URL,
// no form target, and pictures only from data: addresses, for the empty
// icon that keeps the browser from asking a server for /favicon.ico.
//
//   <!DOCTYPE html> <head> CSP, viewport, icon, <title>, <style>STYLE</style> </head>
//   <body> BODY
//     <script type="application/json" id="data">DATA</script>   (never run)
//     <script>SCRIPT</script> </body>
#pragma once

#include <string>
#include <string_view>

#include "base64.h"
#include "bmp.h"

namespace gridkit {

// Text for HTML content and attribute values: & < > " ' as references.
std::string htmltext(std::string_view s);

// A JSON string literal, safe inside a <script> element: < > & and every
// control character as \u escapes, bytes that are no UTF-8 as U+FFFD.
std::string jsonstring(std::string_view s);

// A palette as a JSON list of "rrggbb" strings.
std::string jsoncolours(const palette& p);

struct pageparts {
  std::string title;   // plain text
  std::string style;   // CSS
  std::string body;    // HTML, already escaped
  std::string data;    // JSON, made of jsonstring and numbers
  std::string script;  // JavaScript, after what both pages' scripts share
  // The policy's sources of the style and of the whole script
  // ('sha256-...'), hashed by the build: assets::*_csp.
  std::string_view stylesource, scriptsource;
};

std::string page(const pageparts& p);
// The same in two parts, for a page whose data is written between them.
std::string pagehead(const pageparts& p);
std::string pagetail(const pageparts& p);

inline constexpr char msg_page_create[] = "Failed to create %s: %s\n";
inline constexpr char msg_page_write[] = "Failed to write %s: %s\n";

// Writes a page whole or not at all, ending the run with msg_page_create
// (status 1) or msg_page_write (status 255), each naming the page and why.
void ewritepage(const char* path, const std::string& html);

}  // namespace gridkit
