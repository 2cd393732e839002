#include "QuotePage.h"

#include <cstdio>
#include <ctime>

namespace quoted {
namespace {

constexpr std::string_view kStyle =
    "body{font-family:Arial,Helvetica,sans-serif;margin:2em;color:#222}"
    "table{border-collapse:collapse;margin:1em 0}td{padding:3px 8px}"
    ".sim,.stale,.extended{color:#a05000;font-weight:bold}.note{color:#666;font-size:90%}";

std::string head(std::string_view title) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  out += title;
  out += "</title>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n";
  return out;
}

// The three rows the ticker reads (see QuotePage.h for their shape).
std::string rows(std::string_view last, std::string_view colour, std::string_view change, std::string_view arrow,
                 std::string_view volume) {
  std::string out = "<table>\n";
  out += "<tr><td>Last Sale:</td><td>&nbsp;</td><td><font face=\"Arial\"><b>";
  out += last;
  out += "</b></font></td></tr>\n";
  out += "<tr><td>Net Change:</td><td>&nbsp;</td><td><font face=\"Arial\" color=\"";
  out += colour;
  out += "\"><b><i>";
  out += change;
  out += "</i>";
  out += arrow;
  out += "</b></font></td></tr>\n";
  out += "<tr><td>Volume:</td><td>&nbsp;</td><td><font face=\"Arial\">";
  out += volume;
  out += "</font></td></tr>\n</table>\n";
  return out;
}

std::string foot(const PageSettings& s) {
  return "<p class=\"note\">Zentavo quote server, " + html_escape(s.source) + ".</p>\n</body>\n</html>\n";
}

// What the page says of a quote's currency and session.
std::string money_notes(const Quote& q) {
  std::string out;
  if (const auto& c = q.conversion; c && !c->missing.empty()) {
    out += "<p class=\"currency\">Prices in " + html_escape(currency_words(q.currency)) + ", not converted: " +
           html_escape(c->missing) + ".</p>\n";
  } else if (c) {
    const CurrencyUnit from = currency_unit(c->from);
    std::string how = c->pair.empty() ? std::string()
                                      : " at 1 " + from.major + " = " + rate_text(c->rate) + " " + q.currency + " (" +
                                            c->pair + " from " + c->origin + ", of " + quote_time(c->when) + ")";
    out += "<p class=\"currency\">Prices in " + html_escape(currency_words(q.currency)) + ", converted from " +
           html_escape(currency_words(c->from)) + html_escape(how) + ".</p>\n";
  } else if (!q.currency.empty()) {
    out += "<p class=\"currency\">Prices in " + html_escape(currency_words(q.currency)) + ".</p>\n";
  }
  if (q.extended && q.reading && q.reading->extended) {
    const auto session = q.reading->extended->session;
    const char* what = session == ExtendedTrade::Session::kPre    ? "Pre-market trade"
                       : session == ExtendedTrade::Session::kPost ? "Post-market trade"
                                                                  : "Extended-hours trade";
    out += "<p class=\"extended\">" + std::string(what) + " of " + html_escape(quote_time(q.when)) +
           ", while the regular session is closed; the change is against that session's last sale, of " +
           html_escape(quote_time(q.reading->when)) + ".</p>\n";
  }
  return out;
}

}  // namespace

std::string rate_text(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", rate);
  return text;
}

std::string quote_time(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[96];
  if (std::strftime(text, sizeof text, "%H:%M:%S %Z, %A %d %B %Y", &local) == 0) return "";
  return text;
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case ':': out += "&#58;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string down_image_url(const PageSettings& s) { return s.site_url + "/images/nc_down.gif"; }

Marks marks_of(const Quote& q, const PageSettings& s) {
  return Marks()
      .Set(Mark::kSimulated, q.simulated)
      .Set(Mark::kExtended, q.extended)
      .Set(Mark::kStale, q.stale && s.stale_mark);
}

std::string quote_page(const Quote& q, const PageSettings& s) {
  const std::string symbol = html_escape(q.symbol);
  const std::string last = html_escape(last_sale_field(q.last, shown_code(q.currency, s.currency), marks_of(q, s)));
  const std::string change = html_escape(s.percent_change && !q.percent.empty() ? q.percent : q.change);
  std::string out = head(symbol + " " + html_escape(q.last) + (q.simulated ? " (simulated)" : "") +
                         (q.extended ? " (extended hours)" : "") + (q.stale ? " (stale)" : "") + " - Zentavo quote server");
  out += "<h1>" + symbol + "</h1>\n";
  out += "<p>Quote of " + html_escape(quote_time(q.when)) + ".</p>\n";
  if (q.simulated) out += "<p class=\"sim\">Simulated market: not a real quote.</p>\n";
  if (!q.origin.empty())
    out += "<p class=\"origin\">From " + html_escape(q.origin) + ", fetched " + html_escape(quote_time(q.fetched)) +
           ".</p>\n";
  out += money_notes(q);
  if (q.stale && q.failed_at == 0 && q.behind_market)
    out += "<p class=\"stale\">Stale: the market's last trade is older than the listing's last session (a "
           "suspended listing, or a market closed for days).</p>\n";
  else if (q.stale && q.failed_at == 0)
    out += "<p class=\"stale\">Stale: kept from an earlier run of the server; a newer quote is being asked for.</p>\n";
  else if (q.stale)
    out += "<p class=\"stale\">Stale: asking for a newer quote has failed since " +
           html_escape(quote_time(q.failed_at)) + "; this is the last good one.</p>\n";

  const char* colour = q.down ? "#cc0000" : q.up ? "#008800" : "#222222";
  std::string arrow;
  if (q.down)
    arrow = "<img src=\"" + down_image_url(s) + "\" width=\"11\" height=\"7\" alt=\"down\">";
  else if (q.up)
    arrow = "<img src=\"" + s.site_url + "/images/nc_up.gif\" width=\"11\" height=\"7\" alt=\"up\">";

  out += rows(last, colour, change, arrow, html_escape(q.volume));
  out += foot(s);
  return out;
}

std::string reason_page(std::string_view symbol, const NoQuote& why, const PageSettings& s) {
  const std::string shown = symbol.empty() ? std::string("(none)") : html_escape(symbol);
  const ReasonText& reason = reason_text(why.reason);
  const std::string word = html_escape(reason.word);
  std::string out = head("No quote for " + shown + " (" + word + ") - Zentavo quote server");
  out += "<h1>No quote</h1>\n<p>There is no quote for the symbol <b>" + shown + "</b>. " +
         html_escape(reason.sentence) + "</p>\n";
  if (!why.note.empty()) out += "<p class=\"note\">" + html_escape(why.note) + "</p>\n";
  // The down arrow makes the ticker's change "-", which reads as neither a
  // figure nor a rise; a browser does not show it.
  const std::string arrow = "<img src=\"" + down_image_url(s) + "\" width=\"11\" height=\"7\" alt=\"\" hidden>";
  out += rows(word, "#222222", "", arrow, "");
  out += foot(s);
  return out;
}

std::string front_page(const PageSettings& s) {
  std::string out = head("Zentavo quote server");
  out += "<h1>Zentavo quote server</h1>\n";
  out += "<form action=\"/quote.dll\" method=\"get\"><input type=\"hidden\" name=\"mode\" value=\"stock\">"
         "<input name=\"symbol\" size=\"10\" autofocus> <input type=\"submit\" value=\"Get quote\"></form>\n";
  out += foot(s);
  return out;
}

std::string error_page(int status, std::string_view reason, std::string_view detail) {
  std::string title = std::to_string(status) + " " + html_escape(reason);
  std::string out = head(title);
  out += "<h1>" + title + "</h1>\n";
  if (!detail.empty()) out += "<p>" + html_escape(detail) + "</p>\n";
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace quoted
