/*
 * Holds the CSS and JavaScript of the listing page as fixed tables of text lines, which the two
 * functions hand out by reference. The tables are static and their views point at string literals,
 * so a reference or a view stays valid for the whole run and any thread may read them. The styles
 * need no script: without it, the page shows sizes and dates as they were written.
 */
#include "server/listing_style.h"

namespace velmora {

// The page's fixed style sheet, one entry per line.
const std::array<std::string_view, 26>& listingStyleSheet() {
    // Order matters where rules are equally specific: the dark `:root` block must follow the light
    // one to replace its colours. The `max(16px, calc(50% - 440px))` margins centre a column of at
    // most 880px: a 1200px wide page gets 160px on each side, while an 800px one would get -40px
    // and so falls back to 16px. In a row the link keeps the default `order` of 0, so badges (2)
    // and then date and size (3) come after it, wherever they stand in the markup.
    static constexpr std::array<std::string_view, 26> lines{
        R"css(:root { color-scheme: light dark; --bg: #f4f5f8; --card: #ffffff; --ink: #111318; --ink2: #6b7280; --line: rgba(0,0,0,.07); --accent: #2f8cff; --ok: #1f9d55; })css",
        R"css(@media (prefers-color-scheme: dark) { :root { --bg: #0b0d12; --card: #151821; --ink: #eef1f6; --ink2: #8b93a3; --line: rgba(255,255,255,.07); --accent: #5aa7ff; --ok: #3ccf7c; } })css",
        R"css(* { box-sizing: border-box; })css",
        R"css(body { margin: 0; font: 15px/1.4 -apple-system, BlinkMacSystemFont, "SF Pro Text", system-ui, sans-serif; background: var(--bg); color: var(--ink); })css",
        R"css(header { padding: 28px max(16px, calc(50% - 440px)) 18px; })css",
        R"css(.brand { display: flex; align-items: center; gap: 10px; font-weight: 600; font-size: 13px; color: var(--ink2); letter-spacing: .02em; text-transform: uppercase; })css",
        R"css(.brand::before { content: ""; width: 22px; height: 22px; border-radius: 6px; background: linear-gradient(145deg, #1b2a5c, #0a1030); box-shadow: inset 0 0 0 1px rgba(120,170,255,.35), 0 0 12px rgba(90,167,255,.35); })css",
        R"css(nav { margin-top: 14px; font-size: 22px; font-weight: 600; display: flex; flex-wrap: wrap; gap: 6px; align-items: baseline; })css",
        R"css(nav a { color: var(--ink2); text-decoration: none; })css",
        R"css(nav a:hover { color: var(--accent); })css",
        R"css(nav a + a::before, nav a + b::before { content: "›"; margin-right: 6px; color: var(--ink2); })css",
        R"css(ul { list-style: none; margin: 0 max(16px, calc(50% - 440px)) 48px; padding: 6px; background: var(--card); border-radius: 14px; box-shadow: 0 0 0 1px var(--line), 0 10px 30px rgba(0,0,0,.06); })css",
        R"css(li { display: flex; align-items: center; gap: 12px; padding: 10px 12px; border-radius: 9px; })css",
        R"css(li:hover { background: var(--line); })css",
        R"css(li::before { flex: none; width: 28px; text-align: center; font-size: 18px; })css",
        R"css(li.d::before { content: "📁"; } li.v::before { content: "🎬"; } li.t::before { content: "⚡️"; } li.f::before { content: "📄"; })css",
        R"css(li a { flex: 1; min-width: 0; color: var(--ink); text-decoration: none; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; })css",
        R"css(li.d a { font-weight: 600; })css",
        R"css(li a:hover { color: var(--accent); })css",
        R"css(.b { order: 2; font-style: normal; font-size: 11px; font-weight: 600; padding: 3px 8px; border-radius: 99px; white-space: nowrap; })css",
        R"css(.b.ok { color: var(--ok); background: color-mix(in srgb, var(--ok) 14%, transparent); })css",
        R"css(.b.tx { color: var(--accent); background: color-mix(in srgb, var(--accent) 14%, transparent); })css",
        R"css(.m, .s { order: 3; color: var(--ink2); font-size: 12px; font-variant-numeric: tabular-nums; white-space: nowrap; })css",
        R"css(.m { width: 132px; text-align: right; } .s { width: 72px; text-align: right; })css",
        R"css(.empty { margin: 0 max(16px, calc(50% - 440px)); color: var(--ink2); })css",
        R"css(@media (max-width: 640px) { .m { display: none; } })css",
    };
    return lines;
}

// Rewrites sizes and dates into short forms in the browser.
const std::array<std::string_view, 2>& listingScript() {
    // Sizes are read as plain byte counts and divided by powers of 1000: 1500000000 becomes "1.5
    // GB", 2400000 "2 MB" and 400 "0 KB". Empty cells stay empty. For dates, hyphens become spaces
    // and " UTC" is added before parsing, so the time is taken as UTC and shown as a day in the
    // visitor's own zone. A date that does not parse keeps its text.
    static constexpr std::array<std::string_view, 2> lines{
        R"js(for (const el of document.querySelectorAll('.s')) { const n = +el.textContent; if (el.textContent) el.textContent = n >= 1e9 ? (n / 1e9).toFixed(1) + ' GB' : n >= 1e6 ? (n / 1e6).toFixed(0) + ' MB' : (n / 1e3).toFixed(0) + ' KB'; })js",
        R"js(for (const el of document.querySelectorAll('.m')) { if (!el.textContent) continue; const d = new Date(el.textContent.replace(/-/g, ' ') + ' UTC'); if (!isNaN(d)) el.textContent = d.toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' }); })js",
    };
    return lines;
}

}  // namespace velmora
