#include "Unit1.h"

#include <filesystem>
#include <thread>
#include <utility>

#include "Unit2.h"
#include "destination.h"
#include "download/download.h"
#include "failure_message.h"
#include "vcl/progress_window.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(vcl::TComponent* Owner) : vcl::TForm(Owner) {
    LoadFromDescription(
        ":/forms/Unit1.dfm",
        {vcl::Field("Image1", Image1), vcl::Field("BitBtn1", BitBtn1),
         vcl::Field("LabeledEdit1", LabeledEdit1), vcl::Field("LabeledEdit2", LabeledEdit2),
         vcl::Field("LabeledEdit3", LabeledEdit3), vcl::Field("Button1", Button1),
         vcl::Field("Panel1", Panel1)},
        {vcl::Handler("BitBtn1Click", this, &TForm1::BitBtn1Click),
         vcl::Handler("Button1Click", this, &TForm1::Button1Click)});
}

void TForm1::BitBtn1Click(vcl::TObject* /*Sender*/) {
    if (transfer_ != nullptr) {
        return;  // one transfer at a time
    }
    const std::string url = LabeledEdit1->Text();
    const std::string destination = JoinDestination(LabeledEdit2->Text(), LabeledEdit3->Text());

    download::ProgressMonitor monitor;
    transfer_ = &monitor;
    const download::Result result = DownloadUrlToFile(url, destination, this, monitor);
    transfer_ = nullptr;

    if (std::exchange(closeAfterTransfer_, false)) {
        Close();
        return;
    }
    // A cancel is the person's own choice; every other failure is told.
    if (!result.ok() && result.kind() != download::Failure::Cancelled) {
        vcl::Application->MessageBox(
            FailureMessage(result, download::redactCredentials(url), destination), "Veltrane",
            vcl::MB_OK | vcl::MB_ICONERROR);
    }
}

void TForm1::Button1Click(vcl::TObject* /*Sender*/) {
    Form2->Show();
}

bool TForm1::CloseQuery() {
    if (transfer_ == nullptr) {
        return true;
    }
    // Stop the transfer cleanly first; BitBtn1Click closes the window once
    // the engine has removed its temporary file.
    closeAfterTransfer_ = true;
    transfer_->requestStop();
    return false;
}

namespace {

// The name of the file being saved; for a folder destination, the name the
// engine takes from the address until the server's answer names the file.
std::string DisplayName(const std::string& url, const std::string& destination) {
    const std::string name = download::destinationFile(url, destination).filename().string();
    return name.empty() ? destination : name;
}

vcl::ProgressReport ToReport(const download::ProgressMonitor::Snapshot& snapshot) {
    vcl::ProgressReport report;
    report.received = snapshot.received;
    report.total = snapshot.total;
    report.bytesPerSecond = snapshot.bytesPerSecond;
    report.status = snapshot.status;
    report.fileName = std::filesystem::path(snapshot.file).filename().string();
    return report;
}

}  // namespace

download::Result DownloadUrlToFile(const std::string& url, const std::string& destination,
                                   vcl::TForm* owner, download::ProgressMonitor& monitor) {
    vcl::TProgressWindow window(owner, DisplayName(url, destination),
                                download::redactCredentials(url));
    download::Result result = download::Result::failure(download::Failure::Other, "");
    std::jthread transfer([&] {
        result = download::downloadToFile(url, destination, monitor);
        window.Finish();
    });
    window.Run([&] { return ToReport(monitor.sample()); }, [&] { monitor.requestStop(); });
    transfer.join();
    return result;
}
