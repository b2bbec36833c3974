#include "Unit1.h"

#include <filesystem>
#include <thread>
#include <utility>

#include "Unit2.h"
#include "continue_offer.h"
#include "destination.h"
#include "download/download.h"
#include "failure_message.h"
#include "login_question.h"
#include "mistakes.h"
#include "progress_words.h"
#include "saved_notice.h"
#include "stop_words.h"
#include "vcl/login_dialog.h"
#include "vcl/notifications.h"
#include "vcl/progress_window.h"
#include "vcl/shell.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kQuestion = vcl::MB_YESNO | vcl::MB_ICONQUESTION | vcl::MB_DEFBUTTON2;

void Tell(const std::string& text) {
    vcl::Application->MessageBox(text, "Veltrane", vcl::MB_OK | vcl::MB_ICONERROR);
}

// The URL field's first words: an invitation to type, not an address.
bool IsOnlyTheInvitation(const std::string& typed, const std::string& initial) {
    return !initial.empty() && typed == initial;
}

}  // namespace

TForm1::TForm1(vcl::TComponent* Owner) : vcl::TForm(Owner) {
    LoadFromDescription(
        ":/forms/Unit1.dfm",
        {vcl::Field("Image1", Image1), vcl::Field("BitBtn1", BitBtn1),
         vcl::Field("LabeledEdit1", LabeledEdit1), vcl::Field("LabeledEdit2", LabeledEdit2),
         vcl::Field("LabeledEdit3", LabeledEdit3), vcl::Field("Button1", Button1),
         vcl::Field("Panel1", Panel1)},
        {vcl::Handler("FormCreate", this, &TForm1::FormCreate),
         vcl::Handler("BitBtn1Click", this, &TForm1::BitBtn1Click),
         vcl::Handler("Button1Click", this, &TForm1::Button1Click)});
}

void TForm1::FormCreate(vcl::TObject* /*Sender*/) {
    // Where this person's downloads go on this desktop.
    const std::string folder = vcl::DownloadFolder();
    LabeledEdit2->SetText(folder);
    untouchedAddress_ = LabeledEdit1->Text();
    // Clicked into while it still invites, the field selects its text, so
    // that what is typed or pasted replaces it rather than follows it.
    LabeledEdit1->OnEnter = [this](vcl::TObject*) {
        if (IsOnlyTheInvitation(LabeledEdit1->Text(), untouchedAddress_)) {
            LabeledEdit1->SelectAll();
        }
    };
    notice_ = Panel1->Caption();
    // A download stopped there by a quit, a crash or a power loss is offered
    // once the window shows: looking reads the folder, and loads the engine
    // where parts lie, which the window's first paint must never wait for.
    StoppedDownloadSearch = new vcl::TBackgroundWork(this);
    StoppedDownloadSearch->StartAfterFirstPaint<std::vector<download::StoppedDownload>>(
        [folder] { return download::findStoppedDownloads(folder); },
        [this, folder](std::vector<download::StoppedDownload> found) {
            OfferToContinue(found, folder);
        });
}

// Continuing fills the fields as the first download had them, and presses
// the button, whose download takes up the part.
void TForm1::OfferToContinue(const std::vector<download::StoppedDownload>& found,
                             const std::string& folder) {
    // An address handed over or typed meanwhile, or a download under way,
    // is what the person is doing now.
    if (transfer_ != nullptr || LabeledEdit1->Text() != untouchedAddress_ ||
        vcl::Application->Terminating()) {
        return;
    }
    DeclinedOffers declined(DeclinedOffersFile(vcl::StateFolder()));
    const auto offered = DownloadToOffer(found, declined);
    if (!offered) {
        return;
    }
    const std::string question =
        ContinueQuestion(*offered, download::redactCredentials(offered->address), folder);
    if (vcl::Application->MessageBox(question, "Veltrane", vcl::MB_YESNO | vcl::MB_ICONQUESTION) !=
        vcl::IDYES) {
        declined.Add(offered->identity);
        return;
    }
    LabeledEdit1->SetText(offered->address);
    LabeledEdit2->SetText(folder);
    LabeledEdit3->SetText(offered->nameTyped ? offered->name : std::string());
    BitBtn1Click(BitBtn1);
}

// The password stays in the window for the next press, not on the screen.
void TForm1::HidePassword(const std::string& typed) {
    const std::string hidden = WithPasswordHidden(typed);
    if (hidden == typed) {
        return;
    }
    addressBehindTheDots_ = typed;
    addressWithDots_ = hidden;
    LabeledEdit1->SetText(hidden);
}

std::string TForm1::TypedBehindTheDots(const std::string& shown) const {
    return !addressWithDots_.empty() && shown == addressWithDots_ ? addressBehindTheDots_ : shown;
}

void TForm1::SayInNoticeLine(const std::string& word) {
    Panel1->SetCaption(word.empty() ? notice_ : word);
}

void TForm1::BitBtn1Click(vcl::TObject* /*Sender*/) {
    if (transfer_ != nullptr) {
        return;  // one transfer at a time
    }
    const std::string typed = TypedBehindTheDots(LabeledEdit1->Text());
    const TypedAddress address =
        ReadTypedAddress(IsOnlyTheInvitation(typed, untouchedAddress_) ? "" : typed);
    const std::string folder = WithHomeExpanded(LabeledEdit2->Text(), vcl::HomeFolder());
    if (const auto mistake = InputMistake(address.url, folder)) {
        TellMistake(*mistake);
        return;
    }
    const std::string fileName = LabeledEdit3->Text();
    const std::string destination = JoinDestination(folder, fileName);
    // Into a folder nothing is ever replaced; a name the person typed may be.
    if (!fileName.empty() && !MayReplace(destination)) {
        return;
    }

    SayInNoticeLine("");  // the last download's word is old news now
    HidePassword(typed);
    const DownloadOutcome outcome = DownloadAskingForLogins(address.url, destination);

    if (std::exchange(closeAfterTransfer_, false)) {
        Close();
        return;
    }
    const download::Result& result = outcome.result;
    if (result.ok()) {
        TellSaved(result);
        return;
    }
    if (result.kind() == download::Failure::Cancelled) {
        // A cancel is the person's own choice; a pause is told what it kept.
        if (outcome.paused) {
            TellPaused(result, destination);
        }
        return;
    }
    TellFailure(result, outcome.began, address, destination);
}

DownloadOutcome TForm1::DownloadAskingForLogins(std::string url, const std::string& destination) {
    download::Options options;
    std::string user;
    for (;;) {
        TransferMonitor monitor;
        transfer_ = &monitor;
        DownloadOutcome outcome = DownloadUrlToFile(url, destination, this, monitor, options);
        transfer_ = nullptr;
        outcome.began = monitor.began();
        const auto& asked = outcome.result.loginAsked();
        if (!asked || closeAfterTransfer_) {
            return outcome;
        }
        const bool refused = outcome.result.kind() == download::Failure::LoginRefused;
        const auto login = vcl::AskForLogin(this, LoginQuestionFor(*asked, refused, user));
        if (!login) {
            return outcome;  // told as the failure it is: the server wanted a login
        }
        user = login->user;
        (asked->proxy ? options.proxyLogin : options.login) =
            download::Login{login->user, login->password};
        if (!asked->proxy) {
            url = asked->address;  // where a redirect led, the server that asked
        }
    }
}

void TForm1::TellSaved(const download::Result& result) {
    // However short the download, the desktop tells where the file went, and
    // so does the window, which a desktop without a notification service,
    // or one that holds notifications back, leaves as the only word.
    const vcl::TNotification notice = SavedNotice(result.savedTo().string());
    SayInNoticeLine(notice.Title);
    vcl::PresentNotification(notice);
    // Saved, but the disk did not confirm it: worth a message of its own.
    if (!result.note().empty()) {
        vcl::Application->MessageBox(result.note(), "Veltrane", vcl::MB_OK | vcl::MB_ICONWARNING);
    }
}

void TForm1::TellPaused(const download::Result& result, const std::string& destination) {
    const PausedWord word = PausedWordFor(result, destination);
    if (word.nothingKept) {
        vcl::Application->MessageBox(word.text, "Veltrane", vcl::MB_OK | vcl::MB_ICONWARNING);
        return;
    }
    SayInNoticeLine(word.text);
}

bool TForm1::MayReplace(const std::string& destination) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(destination, error)) {
        return true;
    }
    const std::string question = std::filesystem::path(destination).filename().string() +
                                 " already exists in " + FolderNameOf(destination) +
                                 ". Replace it?";
    return vcl::Application->MessageBox(question, "Veltrane", kQuestion) == vcl::IDYES;
}

void TForm1::TellFailure(const download::Result& result, bool began, const TypedAddress& address,
                         const std::string& destination) {
    const std::string shownUrl = download::redactCredentials(address.url);
    const std::string note =
        HttpsNote(address, shownUrl, result.kind() == download::Failure::PlainHttpAnswer);
    // Before the transfer began, nothing but the typing can be at fault.
    if (began) {
        Tell(FailureMessage(result, shownUrl, destination, note));
    } else {
        TellMistake(RefusalMistake(result, note));
    }
}

void TForm1::TellMistake(const Mistake& mistake) {
    Tell(mistake.text);
    // The field to mend takes the focus, not the button that was pressed.
    if (vcl::TLabeledEdit* field = FieldToMend(mistake.field)) {
        field->SetFocus();
    }
}

vcl::TLabeledEdit* TForm1::FieldToMend(Field field) const {
    switch (field) {
        case Field::Address:
            return LabeledEdit1;
        case Field::Folder:
            return LabeledEdit2;
        case Field::FileName:
            return LabeledEdit3;
        case Field::None:
            break;
    }
    return nullptr;
}

void TForm1::Button1Click(vcl::TObject* /*Sender*/) {
    Form2->Show();
}

bool TForm1::CloseQuery() {
    if (transfer_ == nullptr) {
        return true;
    }
    if (!AgreesToQuit()) {
        return false;
    }
    // Stop the transfer cleanly first, keeping what arrived for the next
    // download of the same address to continue; BitBtn1Click closes the
    // window once the engine has kept it.
    closeAfterTransfer_ = true;
    transfer_->quit();
    return false;
}

bool TForm1::AgreesToQuit() {
    // The system ending the program (a logout, a kill) asks nobody.
    if (vcl::Application->Terminating() || closeAfterTransfer_) {
        return true;
    }
    if (askingToQuit_) {
        return false;  // asked already; that answer decides
    }
    askingToQuit_ = true;
    const int answer = vcl::Application->MessageBox(
        "A download is in progress. Stop it and quit? What has arrived is kept: downloading the "
        "same address to the same place again continues it.",
        "Veltrane", kQuestion);
    askingToQuit_ = false;
    // The system may have ended the program while the person was asked.
    return answer == vcl::IDYES || vcl::Application->Terminating();
}

DownloadOutcome DownloadUrlToFile(const std::string& url, const std::string& destination,
                                  vcl::TForm* owner, TransferMonitor& monitor,
                                  const download::Options& options) {
    vcl::TProgressWindow window(owner);
    DownloadOutcome outcome{download::Result::failure(download::Failure::Other, "")};
    std::jthread transfer([&] {
        outcome.result = download::downloadToFile(url, destination, monitor, options);
        window.Finish();
    });
    const auto started = std::chrono::steady_clock::now();
    const std::string shownAddress = download::redactCredentials(url);
    TransferSample latest;  // what the window shows now
    vcl::ProgressControls controls{
        .onCancel = [&] { monitor.cancel(); },
        .onPause =
            [&] {
                outcome.paused = true;
                monitor.pause();
            },
        .cancelQuestion =
            [&](const vcl::ProgressReport&) {
                return CancelQuestion(latest.received, ShownFileName(latest),
                                      std::chrono::steady_clock::now() - started);
            },
    };
    window.Run(
        [&] {
            latest = monitor.sample();
            return ProgressWords(latest, shownAddress);
        },
        std::move(controls));
    transfer.join();
    outcome.progressShown = window.Shown();
    return outcome;
}
