// QNODBC's own state: one connection per environment block, its statement
// slots, and the connection settings that SET commands change.  Native
// objects kept beside the block (never inside it).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qn/mem.h"

namespace qn::odbc {

// The connection settings of one environment block.  Empty fields take the
// data source's value from ODBC.INI; the password exists only here (never
// in ODBC.INI, never traced, logged or shown).
struct Settings {
  std::string source, server, port, database, user, password;
};

// One value as the database gives it.
struct Value {
  enum Kind { null, integer, real, text } kind = null;
  int64_t i = 0;
  double d = 0;
  std::string s;
};

// A result column: name, SQL type code and SQL length for the SQLDA.
struct Column {
  std::string name;
  uint16_t sqltype = 0;
  uint16_t sqllen = 0;
};

// A parameter as bound: null, or its text / number.
struct Param {
  Value v;
};

class Statement {
 public:
  virtual ~Statement() = default;
  // Binds and runs; the first row (if any) is held for the first fetch.
  virtual bool execute(const std::vector<Param>& params, std::string* error) = 0;
  virtual std::vector<Column> columns() = 0;
  // 1 a row, 0 no more rows, -1 an error.
  virtual int next(std::vector<Value>* row, std::string* error) = 0;
  virtual void close() = 0;
  // Number of parameters the text names (":A001" .. ; "$1" ..).
  virtual int parameter_count() = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Prepares one statement (after the lexer pass); null with the database's
  // text in *error when it refuses.
  virtual std::unique_ptr<Statement> prepare(const std::string& text, std::string* error) = 0;
  virtual bool alive() = 0;
  // The database's code of the last failure (negative; -1 when it gives
  // none).
  virtual int32_t last_code() { return -1; }
};

std::unique_ptr<Connection> open_sqlite(const std::string& path, std::string* error);
std::unique_ptr<Connection> open_postgresql(const Settings& s, std::string* error);

// The one lexer pass over a translated statement (skipping quoted texts):
// {fn X} becomes X; {d 'v'} becomes 'v' (SQLite) or DATE 'v' (PostgreSQL);
// :Annn stays (SQLite) or becomes $n (PostgreSQL).
enum class Dialect { sqlite, postgresql };
std::string lex(const std::string& text, Dialect dialect);

// A double as the shortest decimal text that reads back as the same
// double ("-12.345", never "-12.345000000000001").
std::string shortest_text(double d);

// Declared type words (INTEGER, VARCHAR(15), DECIMAL(9,2), DATE ...) to the
// SQLDA type and length; false when the word names no type of ours.
bool column_of_declared(const std::string& decl, Column* c);

// Stores one fetched value into an SQLDA entry's data and indicator (native
// pointers to them); the indicator becomes -1 for NULL, -2 when the value
// does not convert to the entry's type.
void store_value(const Value& v, uint16_t sqltype, uint16_t sqllen, uint8_t* data, uint8_t* ind);
// Reads one parameter from an SQLDA entry; false (with a reason) when the
// value does not read (a bad packed value).
bool load_param(uint16_t sqltype, uint16_t sqllen, const uint8_t* data, int16_t indicator,
                Param* p, std::string* why);

// The settings of the block at far address `block` (made on first use).
Settings& settings_for(farptr block);

// The handler of the SET call (status word 4), registered by the source
// file that implements the driver's SET keywords.
using SetHandler = void (*)(const uint32_t (&args)[15]);
void register_set_handler(SetHandler h);

}  // namespace qn::odbc
