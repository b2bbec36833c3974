#pragma once

#include <string>
#include <vector>

#include "download/options.h"
#include "download/result.h"
#include "download/stopped_download.h"
#include "mistakes.h"
#include "transfer_monitor.h"
#include "typed_address.h"
#include "vcl/background_work.h"
#include "vcl/vcl.h"

struct DownloadOutcome {
    download::Result result;
    bool progressShown = false;  // the transfer lasted long enough to show its progress
    bool paused = false;         // the person pressed Pause
    bool began = false;          // the engine began to connect; see TransferMonitor::began
};

class TForm1 : public vcl::TForm {
  public:
    explicit TForm1(vcl::TComponent* Owner);

    vcl::TImage* Image1 = nullptr;
    vcl::TBitBtn* BitBtn1 = nullptr;
    vcl::TLabeledEdit* LabeledEdit1 = nullptr;
    vcl::TLabeledEdit* LabeledEdit2 = nullptr;
    vcl::TLabeledEdit* LabeledEdit3 = nullptr;
    vcl::TButton* Button1 = nullptr;
    vcl::TPanel* Panel1 = nullptr;
    // Looks in Save To for a stopped download to offer, once the window shows.
    vcl::TBackgroundWork* StoppedDownloadSearch = nullptr;

    void FormCreate(vcl::TObject* Sender);
    void BitBtn1Click(vcl::TObject* Sender);
    void Button1Click(vcl::TObject* Sender);

  protected:
    bool CloseQuery() override;

  private:
    void OfferToContinue(const std::vector<download::StoppedDownload>& found,
                         const std::string& folder);
    // Downloads url, asking for a login each time a server or proxy asks
    // for one, until the download ends otherwise or the person cancels.
    DownloadOutcome DownloadAskingForLogins(std::string url, const std::string& destination);
    bool MayReplace(const std::string& destination);
    bool AgreesToQuit();
    void TellFailure(const download::Result& result, bool began, const TypedAddress& address,
                     const std::string& destination);
    void TellMistake(const Mistake& mistake);
    vcl::TLabeledEdit* FieldToMend(Field field) const;
    void TellSaved(const download::Result& result);
    void TellPaused(const download::Result& result, const std::string& destination);
    // Shows typed in the URL field with its password as dots; what is typed
    // behind the dots is what the next press downloads, until it is edited.
    void HidePassword(const std::string& typed);
    std::string TypedBehindTheDots(const std::string& shown) const;
    // A word in the notice line, until the next download; empty: the notice again.
    void SayInNoticeLine(const std::string& word);

    // The transfer under way, so closing the window can cancel it first.
    TransferMonitor* transfer_ = nullptr;
    bool closeAfterTransfer_ = false;
    bool askingToQuit_ = false;
    std::string notice_;            // what the notice line says between downloads' words
    std::string untouchedAddress_;  // the URL field as the window opens
    std::string addressWithDots_;   // the URL field showing a typed password as dots
    std::string addressBehindTheDots_;
};

extern TForm1* Form1;

// Fetches url into destination on a worker thread and returns when the
// transfer has ended. Meanwhile `owner` keeps repainting, and a progress
// window with Pause and Cancel buttons appears if the transfer takes a while;
// Cancel asks first when more than a moment's work would be thrown away.
// `monitor` is how the caller cancels it from elsewhere.
DownloadOutcome DownloadUrlToFile(const std::string& url, const std::string& destination,
                                  vcl::TForm* owner, TransferMonitor& monitor,
                                  const download::Options& options = {});
