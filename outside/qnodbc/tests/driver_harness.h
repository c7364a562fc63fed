// Test support for QNODBC: a data source of either kind in a private
// settings directory (PostgreSQL on a private server), the driver loaded
// by name, and its calls made the way the run-time environment makes them,
// with the environment block and the SQLDAs in emulated memory.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pg_server.h"
#include "qn/bytes.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/qnodbc.h"
#include "qn/sql/env_fields.h"
#include "qn/sql/sqlda.h"
#include "temp_dir.h"

namespace qn::test {

enum class Db { sqlite, postgresql };
inline const char* db_name(Db d) { return d == Db::sqlite ? "SQLite" : "PostgreSQL"; }

// A settings directory whose ODBC.INI lists the chosen source first.
class Source {
 public:
  explicit Source(Db db) : db_(db) {
    ::setenv("QUARN_WINDIR", dir_.path().c_str(), 1);
    if (db == Db::postgresql) {
      pg_ = std::make_unique<PgServer>();
      pg_->create_database("demo");
      write_ini("PGDEMO", pg_->socket_dir());
    } else {
      write_ini("DEMO", "");
    }
  }
  // ODBC.INI naming a PostgreSQL source whose server is not there.
  void point_postgresql_at(const std::string& socket_dir) { write_ini("PGDEMO", socket_dir); }
  PgServer* server() { return pg_.get(); }
  const TempDir& dir() const { return dir_; }

 private:
  void write_ini(const std::string& first, const std::string& socket) {
    std::ofstream ini(dir_.path() + "/ODBC.INI");
    ini << "[ODBC Data Sources]\r\n";
    if (first == "PGDEMO") ini << "PGDEMO=postgresql\r\nDEMO=sqlite\r\n";
    else ini << "DEMO=sqlite\r\nPGDEMO=postgresql\r\n";
    ini << "\r\n[DEMO]\r\nDriver=sqlite\r\nDatabase=demo.db\r\n\r\n[PGDEMO]\r\nDriver=postgresql\r\n"
        << "Servername=" << socket << "\r\nPort=" << PgServer::kPort << "\r\nDatabase=demo\r\nUserId="
        << PgServer::kUser << "\r\n";
  }
  Db db_;
  TempDir dir_;
  std::unique_ptr<PgServer> pg_;
};

// The driver, loaded by name, with one environment block.
class Driver {
 public:
  Driver() {
    hmod_ = mod::load("QNODBC");
    if (hmod_ == 0) throw std::runtime_error("QNODBC does not load");
    entry_ = reinterpret_cast<odbc::EntryFn>(mod::sym(hmod_, "ODBC"));
    if (entry_ == nullptr) throw std::runtime_error("QNODBC has no ODBC");
    block_ = mkfp(mem::alloc(sql::env::kBlockBytes), 0);
    words_ = mkfp(mem::alloc(64), 0);
    EXPECT_EQ(call(odbc::kMake, 0, 0), 0);
    EXPECT_EQ(call(odbc::kTake, 1, 0), 0);
  }
  ~Driver() { call(odbc::kEnd, 0, 0); }

  uint8_t* block() { return mem::at(block_, sql::env::kBlockBytes); }
  farptr block_fp() const { return block_; }

  // The four words an environment call names by address, side by side.
  static constexpr At<int32_t> STATUS{0};
  static constexpr At<int32_t> SECOND{4};
  static constexpr At<int32_t> OPERATION{8};
  static constexpr At<uint32_t> ARGUMENT{12};
  static constexpr uint32_t kWordsBytes = 16;

  // One environment call: status word 3, the operation and its argument.
  int32_t call(int32_t op, uint32_t entry, uint32_t arg) {
    uint8_t* w = mem::at(words_, kWordsBytes);
    STATUS.set(w, odbc::kEnvironmentCall);
    SECOND.set(w, 0);
    OPERATION.set(w, op);
    ARGUMENT.set(w, arg);
    entry_(0, words_ + STATUS.off, words_ + SECOND.off, entry, 0, 0, 0, 0, words_ + OPERATION.off,
           words_ + ARGUMENT.off, block_, 0, 0, 0, 0);
    return STATUS.get(mem::at(words_, kWordsBytes));
  }
  int32_t second() { return SECOND.get(mem::at(words_, kWordsBytes)); }

  int32_t prepare(const std::string& text) {
    uint16_t sel = mem::alloc(static_cast<uint32_t>(text.size() + 2));
    farptr fp = mkfp(sel, 0);
    uint8_t* p = mem::at(fp, static_cast<uint32_t>(text.size() + 2));
    st<uint16_t>(p, static_cast<uint16_t>(text.size()));
    std::memcpy(p + 2, text.data(), text.size());
    int32_t r = call(odbc::kPrepare, 1, fp);
    mem::free(sel);
    return r;
  }
  int32_t run(const std::string& text, farptr params = 0) {
    int32_t r = prepare(text);
    return r != 0 ? r : call(odbc::kExecute, 1, params);
  }
  // The database's text of the last failure.
  std::string error_text() {
    uint8_t* b = block();
    int32_t n = sql::env::PENDING_TEXT_LENGTH.get(b);
    return std::string(reinterpret_cast<const char*>(b + sql::env::PENDING_TEXT), n);
  }
  int32_t pending_message() { return sql::env::PENDING_MESSAGE.get(block()); }

 private:
  mod::hmodule hmod_ = 0;
  odbc::EntryFn entry_ = nullptr;
  farptr block_ = 0, words_ = 0;
};

// An SQLDA with its own row buffer: column k's indicator and data at
// consecutive places, addresses real.
class Area {
 public:
  struct Col {
    uint16_t type, len;
  };
  explicit Area(const std::vector<Col>& cols) {
    uint32_t n = static_cast<uint32_t>(cols.size());
    da_ = mkfp(mem::alloc(sql::sqlda::bytes_for(n)), 0);
    uint8_t* h = mem::at(da_, sql::sqlda::bytes_for(n));
    std::memcpy(h, "SQLDA   ", 8);
    sql::sqlda::TOTAL_LENGTH.set(h, sql::sqlda::bytes_for(n));
    sql::sqlda::ALLOCATED.set(h, static_cast<uint16_t>(n));
    sql::sqlda::IN_USE.set(h, static_cast<uint16_t>(n));
    buf_ = mkfp(mem::alloc(60000), 0);
    uint32_t off = 0;
    for (uint32_t k = 0; k < n; ++k) {
      uint8_t* e = h + sql::sqlda::entry_at(k);
      sql::sqlda::SQLTYPE.set(e, cols[k].type);
      sql::sqlda::SQLLEN.set(e, cols[k].len);
      sql::sqlda::INDICATOR.set(e, buf_ + off);
      sql::sqlda::DATA.set(e, buf_ + off + 2);
      offsets_.push_back(off);
      uint32_t bytes = cols[k].type == sql::sqltype::DECIMAL        ? (cols[k].len >> 8) / 2 + 1
                       : cols[k].type == sql::sqltype::LONG_VARCHAR ? 2u + cols[k].len
                                                                    : cols[k].len;
      off += 2 + bytes + (bytes & 1);
    }
  }
  ~Area() {
    mem::free(fpsel(da_));
    mem::free(fpsel(buf_));
  }
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;
  // An SQLDA with room for n columns to be described.
  static farptr empty(uint16_t n) {
    farptr fp = mkfp(mem::alloc(sql::sqlda::bytes_for(n)), 0);
    uint8_t* h = mem::at(fp, sql::sqlda::bytes_for(n));
    std::memcpy(h, "SQLDA   ", 8);
    sql::sqlda::ALLOCATED.set(h, n);
    return fp;
  }
  farptr fp() const { return da_; }
  int16_t ind(int k) { return ld<int16_t>(mem::at(buf_ + offsets_[k], 2)); }
  void set_ind(int k, int16_t v) { st<int16_t>(mem::at(buf_ + offsets_[k], 2), v); }
  uint8_t* data(int k) { return mem::at(buf_ + offsets_[k] + 2, 1); }

 private:
  farptr da_ = 0, buf_ = 0;
  std::vector<uint32_t> offsets_;
};

}  // namespace qn::test
