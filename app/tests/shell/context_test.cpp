// The compiled-in application context, assets and folders.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <set>

#include "shell/assets.hpp"
#include "shell/context.hpp"
#include "shell/dnd.hpp"
#include "shell/lockdown.hpp"
#include "shell/paths.hpp"
#include "shell/webbridge.hpp"

using namespace qd_vanteq_lib::shell;

namespace {
// Returns the context by value, so a test owns what it inspects. The generated result is
// dereferenced directly, so it must hold a context.
AppContext context() { return *qd_vanteq_lib::run::generate_context(); }

// A view over the asset's bytes, not a copy: it is valid only as long as those bytes are. The
// length is passed along, so no terminating zero is needed.
std::string_view text_of(const Asset& a) {
  return {reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size()};
}

// Values of every `name="..."` attribute in `html`.
std::vector<std::string> attribute_values(std::string_view html, std::string_view name) {
  std::vector<std::string> out;
  // The leading space keeps a name from matching the tail of a longer one: ` src="` is not found
  // in ` data-src="x"`. An attribute that follows a line break or a tab instead of a space is not
  // found either.
  std::string needle(" ");
  needle.append(name).append("=\"");
  for (auto at = html.find(needle); at != std::string_view::npos; at = html.find(needle, at + 1)) {
    auto start = at + needle.size();
    auto end = html.find('"', start);
    // A value without its closing quote ends the scan; the values collected before it are still
    // returned.
    if (end == std::string_view::npos) break;
    out.emplace_back(html.substr(start, end - start));
  }
  return out;
}

// Every "/assets/<file>" named inside `text`.
std::vector<std::string> asset_mentions(std::string_view text) {
  std::vector<std::string> out;
  // The cast matters because isalnum is undefined for negative char values, which UTF-8 bytes can
  // be. A slash is not a name character, so "/assets/a/b.js" yields "/assets/a".
  auto is_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-'; };
  for (auto at = text.find("/assets/"); at != std::string_view::npos; at = text.find("/assets/", at + 1)) {
    // 8 is the length of "/assets/". For "/assets/a.js" at position 0, end runs from 8 to 12 and
    // the whole path is taken; a bare "/assets/" leaves end at 8 and is skipped below.
    auto end = at + 8;
    while (end < text.size() && is_name(text[end])) ++end;
    if (end > at + 8) out.emplace_back(text.substr(at, end - at));
  }
  return out;
}
}  // namespace

TEST(Context, HoldsIdentityWindowAndPolicy) {
  auto ctx = context();
  EXPECT_EQ(ctx.product_name, "QD Vanteq");
  EXPECT_EQ(ctx.identifier, "com.qdtoolhaus.vanteq");
  EXPECT_EQ(ctx.version, (Version{0, 1, 0, ""}));
  EXPECT_EQ(ctx.window.label, "main");
  EXPECT_EQ(ctx.window.title, "QD Vanteq");
  EXPECT_EQ(ctx.window.width_px, 1360);
  EXPECT_EQ(ctx.window.height_px, 860);
  EXPECT_EQ(ctx.window.min_width_px, 1040);
  EXPECT_EQ(ctx.window.min_height_px, 680);
  EXPECT_EQ(ctx.start_url(), "vanteq://app/index.html");
  EXPECT_EQ(content_security_policy(ctx),
            "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; connect-src 'self'");
  // The page's three shell services, and nothing else, for window "main" only.
  EXPECT_EQ(ctx.shell_commands.size(), 1u);
  // at() throws when "main" has no entry, which fails the test; together with the size of 1 this
  // rules out commands for another window.
  EXPECT_EQ(ctx.shell_commands.at("main"),
            (std::set<std::string>{"shell:dialog.open", "shell:event.listen", "shell:event.unlisten"}));
}

TEST(Context, ParsesSemanticVersionsOnly) {
  // The build part after the plus sign is accepted but does not appear in the parsed version; the
  // pre-release part does.
  EXPECT_EQ(parse_version("1.20.3-beta.1+build5"), (Version{1, 20, 3, "beta.1"}));
  // Besides wrong part counts, these cover a leading zero, a letter, an empty pre-release, a sign
  // and an empty middle part.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "-1.2.3", "1..3"}) {
    EXPECT_FALSE(parse_version(bad).has_value()) << bad;
  }
}

TEST(Context, OwnOriginIsSchemeAndHostExactly) {
  auto ctx = context();
  // The host may be followed by nothing, a slash or a query.
  for (const char* uri : {"vanteq://app", "vanteq://app/", "vanteq://app/assets/x.js", "vanteq://app?x"}) {
    EXPECT_TRUE(is_own_origin(ctx, uri)) << uri;
    EXPECT_TRUE(navigation_allowed(ctx, uri)) << uri;
  }
  for (const char* uri : {"vanteq://apple/", "vanteq://app.evil/", "https://app/", "file:///etc/passwd",
                          "vanteq:app", "VANTEQ://app/"}) {
    EXPECT_FALSE(is_own_origin(ctx, uri)) << uri;
    EXPECT_FALSE(navigation_allowed(ctx, uri)) << uri;
  }
}

TEST(Assets, EveryReferenceOfThePageResolves) {
  const Asset* index = find_asset("/");
  ASSERT_NE(index, nullptr);
  // Compares pointers, so both paths must reach the same row: "/" stands for the index page, and
  // the query and fragment are dropped before the lookup.
  EXPECT_EQ(index, find_asset("/index.html?x=1#top"));
  EXPECT_EQ(index->mime, "text/html; charset=utf-8");
  std::string html(text_of(*index));
  EXPECT_NE(html.find("<title>QD Vanteq</title>"), std::string::npos);
  EXPECT_NE(html.find(R"(<div id="root"></div>)"), std::string::npos);

  // Every src/href in index.html, and every /assets/ path named in a script or
  // style sheet, is a row of the table.
  std::set<std::string> refs;
  for (const char* name : {"src", "href"}) {
    for (auto& v : attribute_values(html, name)) refs.insert(v);
  }
  // The set merges repeated references. One more src or href in the page, such as an icon, changes
  // this count, and the two kinds counted below must still add up to it.
  ASSERT_EQ(refs.size(), 2u);
  int scripts = 0;
  int styles = 0;
  for (const auto& ref : refs) {
    const Asset* a = find_asset(ref);
    ASSERT_NE(a, nullptr) << ref;
    if (a->mime.starts_with("text/javascript")) ++scripts;
    if (a->mime.starts_with("text/css")) ++styles;
    std::string body(text_of(*a));
    // Goes one level deep: the files mentioned must exist, but their own contents are not
    // searched.
    for (const auto& mention : asset_mentions(body)) {
      EXPECT_NE(find_asset(mention), nullptr) << mention << " named in " << ref;
    }
  }
  EXPECT_EQ(scripts, 1);
  EXPECT_EQ(styles, 1);
  // Both logos are embedded as files of their own (nothing inlined).
  int logos = 0;
  // The condition adds 1 for a matching row and 0 otherwise.
  for (const auto& a : asset_table()) logos += a.path.starts_with("/assets/logo-") && a.mime == "image/png";
  EXPECT_EQ(logos, 2);
}

TEST(Assets, NothingOutsideTheTableIsServed) {
  // Lookup is by exact path: the leading slash and the letter case count, and a folder alone is
  // not a row.
  for (const char* path : {"/missing.js", "/../etc/passwd", "/assets/", "index.html", "/INDEX.HTML"}) {
    EXPECT_EQ(find_asset(path), nullptr) << path;
  }
  // The query stays in the path here, as find_asset drops it itself. A URI without a path gives
  // "/", which leads to the index page.
  EXPECT_EQ(uri_path("vanteq://app/assets/a.js?v=1"), "/assets/a.js?v=1");
  EXPECT_EQ(uri_path("vanteq://app"), "/");
}

TEST(Paths, FollowXdgAndIgnoreRelativeValues) {
  const char* old_data = std::getenv("XDG_DATA_HOME");
  // Copied because setenv may invalidate the pointer from getenv; from here on old_data is only
  // tested for null.
  std::string saved = old_data ? old_data : "";
  setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
  EXPECT_EQ(data_dir("com.qdtoolhaus.vanteq"), "/tmp/xdg-data/com.qdtoolhaus.vanteq");
  setenv("XDG_DATA_HOME", "relative/dir", 1);
  // The relative value is ignored as if unset, so the default below the home folder applies.
  EXPECT_EQ(data_dir("id"), home_dir().value() + "/.local/share/id");
  if (old_data) setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

TEST(Drops, OnlyLocalFilesBecomePaths) {
  // The arrays are writable because the list is made of plain char pointers, ended by a null one.
  // Escapes are decoded to raw bytes, so %E0%B8%97 becomes three UTF-8 bytes; the https entry is
  // dropped and the order is kept.
  char a[] = "file:///home/u/My%20Photos/a.jpg";
  char b[] = "https://example.com/b.jpg";
  char c[] = "file:///tmp/%E0%B8%97.png";
  char* uris[] = {a, b, c, nullptr};
  EXPECT_EQ(paths_from_uris(uris), (std::vector<std::string>{"/home/u/My Photos/a.jpg", "/tmp/\xE0\xB8\x97.png"}));
  EXPECT_TRUE(paths_from_uris(nullptr).empty());
}

TEST(WebBridge, ScriptGuardsOurOrigin) {
  auto script = bridge_script(context());
  // Checks the script's text without running it. In a browser location.protocol includes the
  // colon, hence "vanteq:" here.
  EXPECT_NE(script.find(R"(location.protocol !== "vanteq:")"), std::string::npos);
  EXPECT_NE(script.find(R"(location.host !== "app")"), std::string::npos);
}

TEST(Lockdown, ContextMenuKeepsEditingButNoReloadOrNavigation) {
  for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_CUT,
                      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}) {
    EXPECT_TRUE(context_menu_action_allowed(action)) << action;
  }
  for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
                      WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
                      WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
                      WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_CUSTOM}) {
    EXPECT_FALSE(context_menu_action_allowed(action)) << action;
  }
}
