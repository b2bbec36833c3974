// What the person types, read as people mean it: mistakes told before anything
// is fetched, "~" as home, and addresses as they are pasted.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QMessageBox>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Unit1.h"
#include "command_line.h"
#include "command_support.h"
#include "private_desktop.h"
#include "startup.h"
#include "test_server.h"
#include "vcl/qt_access.h"
#include "vcl/vcl.h"

namespace fs = std::filesystem;

namespace {

const char* const kNothingSaved = "Nothing was saved";

dltest::Reply SmallFile(const dltest::Request&, int) {
    dltest::Reply reply;
    reply.body = "the file";
    return reply;
}

TEST_F(DownloadCommand, MistakesInTheFieldsAreToldBeforeAnythingIsFetched) {
    dltest::TestServer server(SmallFile);
    std::ofstream(folder_ / "plain-file") << "not a folder";
    const std::string url = server.url("/a.bin");
    struct Row {
        const char* name;
        std::string url;
        std::string saveTo;
        std::string fileName;
        std::vector<std::string> told;
        vcl::TLabeledEdit* mendedIn;  // the field that has the focus once it is told
    };
    vcl::TLabeledEdit* const address = Form1->LabeledEdit1;
    vcl::TLabeledEdit* const saveTo = Form1->LabeledEdit2;
    vcl::TLabeledEdit* const fileName = Form1->LabeledEdit3;
    const Row rows[] = {
        {"an empty address",
         "",
         folder_.string(),
         "a.bin",
         {"No address was typed.", "Download URL"},
         address},
        {"an address of blanks alone",
         " \t ",
         folder_.string(),
         "a.bin",
         {"No address was typed.", "Download URL"},
         address},
        {"the address field's first words alone",
         "http://www.",
         folder_.string(),
         "a.bin",
         {"No address was typed.", "Download URL"},
         address},
        {"a mistyped Save To and no file name",
         url,
         (folder_ / "Downlods").string(),
         "",
         {"The folder " + (folder_ / "Downlods").string() + " does not exist.",
          "the file's name goes in File Name"},
         saveTo},
        {"a mistyped Save To and a file name",
         url,
         (folder_ / "Downlods").string(),
         "a.bin",
         {"The folder " + (folder_ / "Downlods").string() + " does not exist."},
         saveTo},
        {"an empty Save To",
         url,
         "",
         "a.bin",
         {"No folder was given in Save To.", "the file's name goes in File Name"},
         saveTo},
        {"a Save To naming a file",
         url,
         (folder_ / "plain-file").string(),
         "",
         {(folder_ / "plain-file").string() + " is not a folder.",
          "the file's name goes in File Name"},
         saveTo},
        {"a protocol that cannot be downloaded",
         "gopher://127.0.0.1/a.bin",
         folder_.string(),
         "a.bin",
         {"gopher", "Correct the address in Download URL."},
         address},
        {"a file name longer than the folder takes",
         url,
         folder_.string(),
         std::string(300, 'n'),
         {"300 bytes long", "Type another name in File Name."},
         fileName},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Type(row.url, row.saveTo, row.fileName);
        Form1->BitBtn1->SetFocus();
        const ShownMessage message = PressDownloadAndReadMessage();
        // The control that has the focus whenever the window is active.
        EXPECT_EQ(vcl::Widget(Form1)->focusWidget(), vcl::Widget(row.mendedIn))
            << "the field to mend has the focus, not the button";

        ASSERT_TRUE(message.shown);
        EXPECT_EQ(message.icon, QMessageBox::Critical);
        const std::string text = message.text.toStdString();
        for (const std::string& part : row.told) {
            EXPECT_NE(text.find(part), std::string::npos) << part << "\nin: " << text;
        }
        EXPECT_EQ(text.find(kNothingSaved), std::string::npos)
            << "nothing began, so nothing can have been saved: " << text;
        EXPECT_TRUE(server.requests().empty());
        EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"plain-file"});
    }
}

TEST_F(DownloadCommand, SaveToReadsALeadingTildeAsHome) {
    dltest::TestServer server(SmallFile);
    const std::string inHome = "~/" + folder_.lexically_relative(Desktop().Home()).string();
    struct Row {
        const char* name;
        std::string saveTo;
        std::string fileName;
        fs::path saved;
    };
    const Row rows[] = {
        {"a folder under ~/ with a file name", inHome, "a.bin", folder_ / "a.bin"},
        {"a folder under ~/ ending in a slash", inHome + "/", "b.bin", folder_ / "b.bin"},
        {"a folder under ~/ with no file name", inHome, "", folder_ / "a (1).bin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Type(server.url("/a.bin"), row.saveTo, row.fileName);
        const ShownMessage message = PressDownloadAndReadMessage();

        EXPECT_FALSE(message.shown) << message.text.toStdString();
        EXPECT_EQ(ReadFile(row.saved), "the file");
        EXPECT_EQ(Form1->LabeledEdit2->Text(), row.saveTo) << "the field keeps what was typed";
    }
}

// A port on this machine where nothing listens.
int ClosedPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

TEST_F(DownloadCommand, AddressesAreTakenAsPasted) {
    dltest::TestServer server(SmallFile);
    const std::string pasted = "  " + server.url("/a.bin") + "\t";
    Type(pasted, folder_.string(), "a.bin");
    const ShownMessage message = PressDownloadAndReadMessage();
    EXPECT_FALSE(message.shown) << message.text.toStdString();
    EXPECT_EQ(ReadFile(folder_ / "a.bin"), "the file");
    EXPECT_EQ(Form1->LabeledEdit1->Text(), pasted) << "the field keeps what was pasted";

    // Without a protocol it is tried as https://, and a failure says so.
    const std::string bare = "127.0.0.1:" + std::to_string(ClosedPort()) + "/b.bin";
    Type(bare, folder_.string(), "b.bin");
    const ShownMessage failure = PressDownloadAndReadMessage();
    ASSERT_TRUE(failure.shown);
    const std::string text = failure.text.toStdString();
    EXPECT_NE(text.find("The address names no protocol, so it was tried as https://" + bare),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(kNothingSaved), std::string::npos) << "the transfer began: " << text;
}

}  // namespace

namespace {

// An address handed to the program, as a browser's or a file manager's "Open
// with" hands one, waits in the URL field: nothing is fetched until the
// button is pressed. Options and a second address are refused.
TEST_F(DownloadCommand, AnAddressHandedToTheProgramWaitsInItsField) {
    dltest::TestServer server([](const dltest::Request&, int) { return dltest::Reply{}; });
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<int> exitStatus;
        std::string address;
    } rows[] = {
        {"nothing handed over", {}, std::nullopt, ""},
        {"an address", {server.url("/f.iso")}, std::nullopt, server.url("/f.iso")},
        {"a local file's path", {"/home/me/f.iso"}, std::nullopt, "file:///home/me/f.iso"},
        {"a file address as it is",
         {"file:///home/me/f.iso"},
         std::nullopt,
         "file:///home/me/f.iso"},
        {"two addresses", {"a.iso", "b.iso"}, 2, ""},
        {"an option it does not take", {"--frobnicate"}, 2, ""},
        {"help wins", {"a.iso", "--help"}, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::ostringstream out;
        std::ostringstream err;
        const CommandLine line = ReadCommandLine(row.arguments, out, err);
        EXPECT_EQ(line.exitStatus, row.exitStatus) << err.str();
        EXPECT_EQ(line.address, row.address);
        if (line.exitStatus) {
            continue;
        }
        Form1->LabeledEdit1->SetText("");
        HandOver(line.address);
        QApplication::processEvents();
        EXPECT_EQ(Form1->LabeledEdit1->Text(), row.address);
    }
    EXPECT_TRUE(server.requests().empty()) << "handing an address over fetched it";
}

// A Metalink file a file manager opens with the program, of either version,
// downloads the file it describes, under its name, proven by its hash.
TEST_F(DownloadCommand, AMetalinkFileOpenedWithTheProgramDownloadsTheFileItDescribes) {
    std::string content;
    for (int i = 0; content.size() < 64 * 1024; ++i) {
        content += std::to_string(i) + ' ';
    }
    const std::string sha256 =
        QCryptographicHash::hash(QByteArray::fromStdString(content), QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    dltest::TestServer server([&](const dltest::Request& request, int) {
        return dltest::serveContent(request, content, "\"v1\"");
    });
    const std::string size = "<size>" + std::to_string(content.size()) + "</size>";
    const std::string url = "<url>" + server.url("/disc.iso") + "</url>";
    struct Row {
        const char* documentName;
        const char* savedName;
        std::string document;
    };
    const Row rows[] = {
        {"disc.meta4", "disc.iso",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<metalink xmlns=\"urn:ietf:params:xml:ns:metalink\"><file name=\"disc.iso\">" +
             size + "<hash type=\"sha-256\">" + sha256 + "</hash>" + url + "</file></metalink>"},
        {"older.metalink", "older.iso",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<metalink version=\"3.0\" xmlns=\"http://www.metalinker.org/\"><files>"
         "<file name=\"older.iso\">" +
             size + "<verification><hash type=\"sha256\">" + sha256 +
             "</hash></verification><resources>" + url + "</resources></file></files></metalink>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.documentName);
        const fs::path document = folder_ / row.documentName;
        std::ofstream(document) << row.document;
        std::ostringstream out;
        std::ostringstream err;
        const CommandLine line = ReadCommandLine({document.string()}, out, err);
        ASSERT_FALSE(line.exitStatus) << err.str();
        HandOver(line.address);
        QApplication::processEvents();
        Form1->LabeledEdit2->SetText(folder_.string());
        Form1->LabeledEdit3->SetText("");

        const ShownMessage message = PressDownloadAndReadMessage();

        EXPECT_FALSE(message.shown) << message.text.toStdString();
        EXPECT_TRUE(ReadFile(folder_ / row.savedName) == content) << "the file it describes";
    }
}

}  // namespace
