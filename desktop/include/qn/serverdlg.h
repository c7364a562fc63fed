// The server settings dialog: the user names the kind of database, the
// server, the database, the user id, the password and, for ODBC, the data
// source; DOSQLSEC hands the five texts back.  What is remembered goes to
// WQUARN.INI through CSERVERPROFILE, never the password.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qn/afx.h"
#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/helpdlg.h"
#include "qn/mem.h"
#include "qn/win.h"

class CQUARN;
class CSERVERPROFILE;

namespace qn::sqlsec {

// The caller's connection record: a word not used, then far pointers to
// 21-byte buffers (0: the value is not wanted).
inline constexpr uint32_t RECORD_BYTES = 22;
inline constexpr At<farptr> SERVER{2};
inline constexpr At<farptr> DATABASE{6};
inline constexpr At<farptr> USER{10};
inline constexpr At<farptr> PASSWORD{14};
inline constexpr At<farptr> SOURCE{18};
// A text of the record, of the interface area and of the result area.
inline constexpr uint32_t TEXT_BYTES = 21;
inline constexpr int TEXT_CHARS = 20;

// The database-type table (QWDESK's data resource 200): records of 72
// bytes.
inline constexpr uint16_t TYPE_TABLE = 200;
inline constexpr uint32_t TYPE_RECORD_BYTES = 72;
inline constexpr int TYPE_RECORDS = 11;
inline constexpr uint32_t TYPE_SUFFIX = 0;       // 16 bytes
inline constexpr uint32_t TYPE_PROCEDURE = 16;   // 20 bytes
inline constexpr At<int16_t> TYPE_KIND{36};
inline constexpr At<int16_t> TYPE_HAS_SERVER{38};
inline constexpr uint32_t TYPE_NAME = 40;        // 32 bytes

// The SQL interfaces by id.
enum : int16_t {
  SQLSERVER = 24980,
  DB2 = 24981,
  TERADATA = 24982,
  ZRA = 24983,
  ODBC = 24984,
  BTRIEVE = 24985,
  ORACLE = 24986,
};

}  // namespace qn::sqlsec

class QN_API CSERVERSETTINGSDLG : public CHELPMODALDIALOG {
 public:
  // Interface id 0 lets the user choose the kind; record is the caller's
  // connection record (native, in emulated memory), commands the list the
  // commands of a chosen kind are appended to.
  CSERVERSETTINGSDLG(qn::win::hwnd parent, int16_t interface_id, uint8_t* record, CStringArray* commands);
  ~CSERVERSETTINGSDLG() override;

  // The result area after OK: server, database, user id, password, data
  // source.
  enum Result { SERVER = 0, DATABASE, USER, PASSWORD, SOURCE, RESULTS };
  const std::string& result(Result r) const { return result_[r]; }
  // Overwrites the password kept in the result area.
  void forget_password();
  // Appends the engine commands that apply the settings texts (server,
  // database, user id, password, source) of interface id kind, in their
  // order.
  static void COMPOSE(int16_t kind, const std::string (&texts)[RESULTS], CStringArray* commands);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(uint16_t id, uint16_t code) override;

 private:
  struct Offered {
    int16_t id;
    std::string name;
  };
  void prepare_fixed();
  bool choose_kind();
  bool prepare_kind(int16_t id);
  bool server_info(int16_t id);
  std::string area_text(int k) const;
  bool zra_server_list();
  bool odbc_source_list();
  void take_ok();
  void compose();
  void close();
  void zra_box(uint16_t string, int32_t status);
  void show_pairs(int16_t id);
  void field(uint16_t control, uint16_t label, bool enabled);
  bool select_in(uint16_t combo, const std::string& text);
  std::string control_text(uint16_t id) const;

  bool fixed_;
  int16_t caller_id_;
  uint8_t* record_;
  CStringArray* commands_;
  int16_t current_ = 0;
  std::vector<Offered> offered_;
  std::unique_ptr<CQUARN> facade_;
  std::unique_ptr<CSERVERPROFILE> profile_;
  uint16_t area_sel_ = 0;
  std::string result_[RESULTS];
  bool closed_ = false;
  bool focus_given_ = false;
};

// Runs the dialog (interface id 0: the user chooses the kind; 24980 to
// 24986: fixed) and, on OK, copies the five texts into the buffers of the
// connection record that are wanted.  1 OK, 0 Cancel.
QN_EXPORT int16_t DOSQLSEC(qn::win::hwnd parent, int16_t interface_id, uint8_t* record);
