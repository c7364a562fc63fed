// The remote master retrieval: the user signs on to a middleware server,
// picks tables from its list, and for each a master file and an access
// file are written into the current directory from the server's catalog.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "qn/afx.h"
#include "qn/api.h"
#include "qn/helpdlg.h"
#include "qn/win.h"
#include "qn/zra_client.h"

class CQUARN;
class CSERVERPROFILE;

class QN_API CZRAMASTERDLG : public CHELPMODALDIALOG {
 public:
  // names gets the master files written ("T.MAS").
  CZRAMASTERDLG(qn::win::hwnd parent, CStringArray* names);
  ~CZRAMASTERDLG() override;

  // The text of a middleware status (QWDESK's string table).
  static CString STATUSTEXT(int32_t status);
  // The lines of the master file and the line of the access file of table
  // T from its catalog rows, as written (without their CR LF).
  struct Column {
    std::string name;
    std::string type;
    int32_t length = 0;
    int32_t scale = 0;
  };
  static void DECLARATION(const Column& c, CStringArray* lines);
  static CString ACCESSLINE(const char* table, const char* server);
  // A table name that may become a file name in the current directory.
  static bool FILENAMEOK(const char* table);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint16_t id, uint16_t code) override;

 private:
  bool open_session();
  void connect();
  void retrieve();
  void retrieve_one(const std::string& table);
  void exit_dialog();
  void progress(const CString& text);
  void no_progress();
  void error_box(const CString& text, const char* caption = nullptr);
  void forget_password();
  bool write_file(const std::string& dos_name, const CStringArray& lines);

  std::unique_ptr<CQUARN> facade_;
  std::unique_ptr<CSERVERPROFILE> profile_;
  int32_t session_ = -1;
  int32_t session_status_ = 0;
  uint8_t block_[qn::zra::BLOCK_BYTES] = {};
  bool connected_ = false;
  bool opened_here_ = false;
  std::string user_;
  std::string password_;
  std::string server_;
  qn::win::hwnd progress_ = 0;
  CStringArray* names_;
};

// Runs the dialog; nothing the caller can use comes back.
QN_EXPORT void DOZRAMAS(qn::win::hwnd parent);
