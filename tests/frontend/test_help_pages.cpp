// The Help menu's addresses: the help pages, and "Email support" from Support.url, the working
// directory's before the shipped one.
#include "frontend/desktop/desktop.h"
#include "frontend/desktop/help_pages.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(HelpPages, APageWithAndWithoutItsSection) {
    EXPECT_EQ(helpPageAddress("/opt/help", "index.html", "setup"), "file:///opt/help/index.html#setup");
    EXPECT_EQ(helpPageAddress("/opt/help", "home.html"), "file:///opt/help/home.html");
}

// A desktop without any application for HTML would start its opener and show nothing: the
// page is not handed to it (the caller then shows it in the program's own window).
TEST(HelpPages, NotHandedToADesktopWithoutABrowser) {
    EXPECT_FALSE(openHtmlPage(helpPageAddress(testsupport::worldDir(), "index.html")));
}

TEST(HelpPages, SupportIsTheFirstShortcutsUrlLine) {
    std::string shipped = testsupport::worldDir() + "/help";
    std::filesystem::create_directories(shipped);
    EXPECT_EQ(supportAddress(shipped), std::nullopt);

    // The shipped shortcut names a page of the help: no scheme, so a file beside it.
    testsupport::writeFile(shipped + "/Support.url", "[InternetShortcut]\r\nURL=support.html\r\n");
    EXPECT_EQ(supportAddress(shipped), "file://" + shipped + "/support.html");

    // The user's own shortcut in the working directory wins; "url=" is not the key.
    testsupport::writeFile("Support.url",
                           "[InternetShortcut]\nurl=https://wrong.example\nURL=mailto:help@example.net\n");
    EXPECT_EQ(supportAddress(shipped), "mailto:help@example.net");

    // A shortcut without a URL= line gives way to the next one.
    testsupport::writeFile("Support.url", "[InternetShortcut]\n");
    EXPECT_EQ(supportAddress(shipped), "file://" + shipped + "/support.html");
}

}  // namespace
