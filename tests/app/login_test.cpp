// A server that wants a login, through the main window: the person is asked
// in a dialog, asked again after a wrong password, and a cancel is told.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <optional>
#include <string>
#include <vector>

#include "Unit1.h"
#include "command_support.h"
#include "test_logins.h"
#include "test_server.h"

namespace {

struct Login {
    std::string user;
    std::string password;
};

// What a login dialog said and started with.
struct LoginDialogSeen {
    // Taken from the label's accessible name, not from its displayed text.
    std::string question;
    std::string user;
};

// Answers each login dialog with the next of answers (none: Cancel), and
// writes down what each said.
std::function<bool(QWidget*)> AnswerLogins(std::vector<std::optional<Login>> answers,
                                           std::vector<LoginDialogSeen>& seen) {
    // The answers are moved into the handler, but seen is held by reference and must outlive it. A
    // window that is not the login dialog is left untouched and reported as not handled.
    return [answers = std::move(answers), &seen](QWidget* shown) {
        auto* dialog = qobject_cast<QDialog*>(shown);
        if (dialog == nullptr || dialog->objectName() != "loginDialog") {
            return false;
        }
        auto* user = dialog->findChild<QLineEdit*>("userName");
        auto* password = dialog->findChild<QLineEdit*>("password");
        const auto* question = dialog->findChild<QLabel*>("question");
        // Recorded before the fields are filled in, so user is what the dialog itself started
        // with.
        seen.push_back({question->accessibleName().toStdString(), user->text().toStdString()});
        // The length of seen picks the answer: 1 after the first dialog gives answer 0, 2 gives
        // answer 1. seen must therefore be empty when a new list of answers starts. Running past
        // the end cancels, so an unexpected extra dialog is closed and still counted.
        const std::size_t answer = seen.size() - 1;
        if (answer >= answers.size() || !answers[answer]) {
            dialog->reject();
            return true;
        }
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        user->setText(QString::fromStdString(answers[answer]->user));
        password->setText(QString::fromStdString(answers[answer]->password));
        dialog->accept();
        return true;
    };
}

const Login kRight{"ann", "s3cret"};

TEST_F(DownloadCommand, AServerThatWantsALoginAsksThePersonForIt) {
    const struct {
        const char* name;
        const char* challenge;
        bool (*answers)(const dltest::Request&, const std::string&, const std::string&);
    } schemes[] = {
        {"Basic", "Basic realm=\"Team files\"", dltest::basicLoginAnswers},
        {"Digest", "Digest realm=\"Team files\", qop=\"auth\", nonce=\"n0nce\", algorithm=MD5",
         dltest::digestLoginAnswers},
    };
    for (const auto& scheme : schemes) {
        SCOPED_TRACE(scheme.name);
        // Judges each request on its own: the file goes out only if the request carries the right
        // login for the scheme, and anything else gets a 401 with the challenge. The realm in the
        // challenge is what the dialog's question quotes.
        dltest::TestServer server([&](const dltest::Request& request, int) {
            dltest::Reply reply;
            if (scheme.answers(request, kRight.user, kRight.password)) {
                reply.body = "the file";
                return reply;
            }
            reply.status = 401;
            reply.reason = "Unauthorized";
            reply.headers = {{"WWW-Authenticate", scheme.challenge}};
            return reply;
        });
        const std::string host = "127.0.0.1";
        Type(server.url("/team.txt"), folder_.string(), "");

        // A wrong password, then the right one.
        std::vector<LoginDialogSeen> seen;
        ShownMessage message;
        {
            // The handler leaves message boxes alone, so RecordMessage is given as well to catch
            // one that should not appear. The block ends this watcher before the cancelled
            // download sets up its own with other answers.
            ModalWatcher watcher(FirstOf(
                {AnswerLogins({Login{"ann", "wrong"}, kRight}, seen), RecordMessage(message)}));
            PressDownload();
        }
        EXPECT_FALSE(message.shown) << message.text.toStdString();
        // Fatal on a mismatch, because the checks below index both entries.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].question, "The server " + host +
                                        " asks for a user name and password for \"Team files\"."
                                        "\n\nThe address does not begin with https://, so the "
                                        "password may cross the network unencrypted.");
        EXPECT_EQ(seen[0].user, "");
        EXPECT_TRUE(seen[1].question.starts_with(
            "The server " + host + " did not accept the user name and password. Type them again."))
            << seen[1].question;
        EXPECT_EQ(seen[1].user, "ann") << "the user name stands";
        EXPECT_EQ(ReadFile(folder_ / "team.txt"), "the file");

        // Cancelled: told as the failure it is, and nothing is saved.
        seen.clear();
        Type(server.url("/team.txt"), folder_.string(), "cancelled.txt");
        {
            ModalWatcher watcher(
                FirstOf({AnswerLogins({std::nullopt}, seen), RecordMessage(message)}));
            PressDownload();
        }
        EXPECT_EQ(seen.size(), 1u);
        ASSERT_TRUE(message.shown);
        // The failure text names the server but is matched without the realm, unlike the dialog's
        // question.
        EXPECT_NE(message.text.toStdString().find("The server " + host +
                                                  " asks for a user name and password."),
                  std::string::npos)
            << message.text.toStdString();
        // Only the file from the first download is there; cancelled.txt was not created.
        EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"team.txt"});
        // Clears the name for the next scheme. With team.txt still there, the next download would
        // be saved beside it as "team (1).txt", as the test below shows, and the check of its
        // contents would read the old file.
        std::filesystem::remove(folder_ / "team.txt");
    }
}

// A password typed in the address is shown as dots once the download
// starts, and the next press still downloads with it.
TEST_F(DownloadCommand, APasswordTypedInTheAddressIsHiddenAndKeptForTheNextPress) {
    dltest::TestServer server([](const dltest::Request& request, int) {
        dltest::Reply reply;
        if (dltest::basicLoginAnswers(request, kRight.user, kRight.password)) {
            reply.body = "the file";
            return reply;
        }
        reply.status = 401;
        reply.reason = "Unauthorized";
        reply.headers = {{"WWW-Authenticate", "Basic realm=\"Team files\""}};
        return reply;
    });
    std::string url = server.url("/team.txt");
    url.insert(url.find("://") + 3, kRight.user + ":" + kRight.password + "@");
    Type(url, folder_.string(), "");

    std::vector<LoginDialogSeen> seen;
    ShownMessage message;
    // One watcher covers both presses. With no answers given, a login dialog would be cancelled
    // and recorded in seen, so an empty seen at the end shows that neither press had to ask.
    ModalWatcher watcher(FirstOf({AnswerLogins({}, seen), RecordMessage(message)}));
    PressDownload();
    const std::string shown = Form1->LabeledEdit1->Text();
    EXPECT_EQ(shown.find(kRight.password), std::string::npos) << shown;
    // The user name stays readable and the password gives way to bullets, U+2022, from its first
    // character.
    EXPECT_TRUE(shown.starts_with("http://ann:\u2022")) << shown;

    // The box now holds the bullets and nothing is typed again, so this press succeeds only if the
    // real password was kept elsewhere.
    PressDownload();
    // front() is evaluated only when the check fails, that is when seen has an entry, so it is not
    // called on an empty vector.
    EXPECT_TRUE(seen.empty()) << seen.front().question;
    EXPECT_FALSE(message.shown) << message.text.toStdString();
    // Two files prove two complete downloads; the second took a numbered name because team.txt
    // already existed.
    EXPECT_EQ(FolderEntries(folder_), (std::vector<std::string>{"team (1).txt", "team.txt"}));
}

}  // namespace
