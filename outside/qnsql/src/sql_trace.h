// The SQL work of the interface as its trace shows it: on trace stream 4
// (ddname FSTRACE4, when the user has defined it) each statement sent, in
// the translator's dump form (pieces of at most 64 characters after two
// blanks, the last ending with ";"), then one line per host variable
// bound to it, then one line with the answer:
//
//     INSERT INTO EMP (EMPID, LNAME) VALUES (:A001, :A002);
//     :A001 = 1
//     :A002 = 'SMITH'
//     -> DONE
//
// Answers: "-> DONE", "-> n ROWS" (a query read to its end, or "-> 1 ROW"
// for a read of one row), "-> NO ROW", "-> REFUSED, CODE c: text" with
// the database's own text.  Settings made by SET (a password among them)
// are no statements and are never traced.
#pragma once
#include <cstdint>
#include <string>

namespace qn::sql::trace {

// True when stream 4 is defined (it is opened, written anew, the first
// time this is asked after its ddname was defined).
bool on();
void statement(const std::string& text);
// A host variable's value as shown: texts quoted (quotes doubled), NULL.
void value(size_t number, const std::string& shown);
void answer(const std::string& text);
// The report the driver left in the environment block, as an answer.
void refused(uint32_t environment_block);

std::string quoted(const std::string& text);

}  // namespace qn::sql::trace
