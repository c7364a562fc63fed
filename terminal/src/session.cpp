// The terminal session's entries (QWEMUL, QWXFER, QWKERMIT, _HANDLECOMM),
// its start order, connection and set-up, the terminal loop with its six
// events, the receive step, the keystroke script and the end steps.
//
// The loop's events: 0 a host transfer marker seen, 1 quit, 2 a key or a
// script character to send, 3 idle, 4 line data waiting, 5 line lost.
#include "qn/term_session.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "qn/dosname.h"
#include "qn/ending.h"
#include "qn/hostxfer.h"
#include "qn/kermit_request.h"
#include "qn/log.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "qn/qnnetdrv.h"
#include "qn/qwserial.h"
#include "qn/qwterm.h"
#include "qn/term_keymap.h"
#include "qn/term_record.h"
#include "qn/term_setup.h"
#include "qn/term_texts.h"
#include "qn/term_ui.h"
#include "qn/win.h"
#include "qn/zrahost.h"
#include "vt_state.h"

// The Kermit layer's entry, bound when the library holds it.
namespace qn::term {
__attribute__((weak)) int16_t kermit_request(uint32_t block);
}

namespace qn::term {
namespace {

constexpr const char* kCaption = "VT Session";

struct Session {
  uint8_t* record = nullptr;
  bool transfer_mode = false, kermit_mode = false;
  uint16_t window = 0;
  int pending = -1;
  uint8_t previous = 0;
  int family = 0;
  bool display_controls = false;
  bool shadow_ready = false;
};

Session& ses() {
  static Session s;
  return s;
}

SessionFacts g_facts{};

void box(const char* text) {
  qn::ui::message_box(qn::win::focus(), text, kCaption, qn::ui::MB_OK);
}

// The program's file name as a DOS caller reads it, upper case.
std::string module_file_name() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string dos = n > 0 ? qn::dos::to_dos(std::string(path, static_cast<size_t>(n))) : std::string();
  for (char& c : dos) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (dos.size() > 144) dos.resize(144);
  return dos;
}

void pump_waiting() {
  qn::win::Msg m;
  while (qn::win::peek(&m, true)) {
    if (m.message == qn::win::WM_QUIT) break;
    qn::win::translate_message(m);
    qn::win::dispatch(m);
  }
}

int16_t connect(uint8_t* record) {
  int16_t status = 0;
  const int16_t kind = termrec::CONNECTION_KIND.get(record);
  if (kind == termrec::KIND_LAT) {
    int16_t channel = termrec::LAT_CHANNEL.get(record);
    if (channel > 0) _SETLATCHANNEL(channel);
    const uint16_t lat = static_cast<uint16_t>(_STATUS_LAT());
    if (channel <= 0 || ((lat >> 8) & 0x84) != 0) {
      const char* service = reinterpret_cast<const char*>(record + termrec::LAT_SERVICE);
      const char* port = reinterpret_cast<const char*>(record + termrec::LAT_PORT);
      channel = _LATOPEN(service, service, port, termrec::LAT_OPTION.get(record));
      termrec::LAT_CHANNEL.set(record, channel);
    }
    if (channel > 0) {
      _INIT_DRV(2, record, &status);
      _SETLATCHANNEL(channel);
    } else {
      // No channel: the session reports the service instead of running on
      // unbound driver slots.
      status = static_cast<int16_t>(0xFE01);
    }
  } else if (kind == termrec::KIND_TELNET) {
    _INIT_DRV(4, record, &status);
  } else {
    const int32_t result = _INIT_DRV(1, record, &status);
    termrec::SERIAL_OPEN_RESULT.set(record, result);
  }
  return status;
}

void report_connection(uint8_t* record, int16_t status) {
  const uint16_t s = static_cast<uint16_t>(status);
  if (s == 0xFE01) {
    char line[160];
    const char* service = reinterpret_cast<const char*>(record + termrec::LAT_SERVICE);
    std::snprintf(line, sizeof line, "%s %.*s.", text(2, 5), static_cast<int>(termrec::LAT_SERVICE_BYTES), service);
    box(line);
  } else if (s == 0xD0FF || s == 0x8100) {
    box(text(2, 6));
  } else {
    box(text(2, 7));
  }
}

void script_pauses(uint8_t* record) {
  Session& s = ses();
  uint16_t speed = termrec::LINE_SPEED.get(record);
  if (speed == 0) {
    speed = 9600;
    termrec::LINE_SPEED.set(record, speed);
  }
  const uint32_t base = 288000u / speed;
  ScriptPauses p;
  p.between = static_cast<uint16_t>(base);
  p.first = static_cast<uint16_t>(termrec::PROMPT_SELECTOR.get(record) == 1 ? base + 600 : base);
  p.eighth = static_cast<uint16_t>(termrec::TERMINAL_TYPE.get(record) == 1 ? base : 0);
  g_facts.script_pauses[0] = p.between;
  g_facts.script_pauses[1] = p.first;
  g_facts.script_pauses[2] = p.eighth;
  script_request(p, s.family);
}

bool set_up(uint8_t* record) {
  Session& s = ses();
  set_session_record(record);
  const int16_t type = termrec::TERMINAL_TYPE.get(record);
  s.family = type == 14 ? 0 : type;
  if (s.family != 0) {
    termrec::RECORD_LIMIT.set(record, 1600);
    if (type == 3 || type == 5) termrec::BLOCK_OPTION.set(record, 20);
  } else {
    termrec::RECORD_LIMIT.set(record, 255);
    termrec::BLOCK_OPTION.set(record, 0);
  }
  // The shadow screen is the emulator's own (allocated with the library).
  s.shadow_ready = true;
  vt_init();
  keymap_init();
  keymap_load_type(type);
  if (!s.transfer_mode) {
    key_input_mode();
    vt_banner();
    const View v = vt_view();
    if ((v.cursor >> 8) == 0) vt_set_cursor(static_cast<uint16_t>(1 << 8 | (v.cursor & 0xFF)));
    status_line_redraw();
  }
  if (termrec::RUN_SCRIPT.get(record) != 0) {
    script_pauses(record);
    termrec::RUN_SCRIPT.set(record, 0);
  }
  return true;
}

// --- sending keys and script characters ---

// A key or a script character goes through the key tables; the loop
// itself acts on END (the session quits once the working map is saved)
// and DSPCTL.
void translate_and_send(uint16_t key) {
  Session& s = ses();
  uint8_t function = 0;
  send_key(key, &function);
  if (function == keymap::END) {
    g_facts.map_written = keymap_changed();
    s.pending = 1;
  } else if (function == keymap::DSPCTL) {
    s.display_controls = !s.display_controls;
  }
}

void key_event() {
  if (script_state() != 0) {
    const uint8_t c = script_character();
    if (c) translate_and_send(c);
    return;
  }
  const uint16_t key = key_get_nowait();
  if (key) translate_and_send(key);
}

int next_event() {
  Session& s = ses();
  if (s.pending >= 0) {
    const int e = s.pending;
    s.pending = -1;
    return e;
  }
  const int16_t waiting = drv_bufcnt();
  if (waiting == -1) return 5;
  if (waiting != 0) return 4;
  if (script_state() != 0 || key_peek() != 0) return 2;
  return 3;
}

void run_transfer() {
  hostxfer::start_transfer();
  set_shadow_only(false);
}

void terminal_loop() {
  status_line_start();
  bool quitting = false;
  for (;;) {
    // An end signal (SIGTERM, SIGHUP) ends the session in order; the
    // caller then ends as the signal asks.
    if (qn::ending::pending_signal() != 0) break;
    qn::win::Msg m;
    if (qn::win::peek(&m, true)) {
      if (m.message == qn::win::WM_QUIT) break;
      qn::win::translate_message(m);
      qn::win::dispatch(m);
    }
    // Once the quit is posted only messages are taken until it arrives,
    // so a lost line is reported and closed once.
    if (quitting) continue;
    switch (next_event()) {
      case 0:
        // The host-transfer dialogue copies its prompt (offset 70's entry
        // of its prompt table) into offset 86 as it starts.
        run_transfer();
        status_line_redraw();
        break;
      case 1:
        qn::win::post_quit(0);
        quitting = true;
        break;
      case 2: key_event(); break;
      case 3:
        status_lock_keys();
        // Idle: besides the driver's 2 ms poll, a pause of 8 ms keeps an
        // idle session well below 5% of a core.
        pause_ms(8);
        break;
      case 4:
        _RESET_EVENT_MASK();
        receive_step();
        break;
      case 5:
        box(text(2, 9));
        drv_close(0, 1);
        ++g_facts.close_calls;
        qn::win::post_quit(0);
        quitting = true;
        break;
    }
    status_position_refresh();
  }
}

void run_kermit(uint32_t request) {
  clear_screen();
  if (&kermit_request != nullptr) {
    kermit_request(request);
  } else {
    qn::log::write("QWTERM: Kermit: facility not present");
  }
  clear_screen();
}

void end_session() {
  Session& s = ses();
  _DISABLE_NOTIF();
  _DESTROYVSIWINDOW(s.window);
  set_terminal_window(0);
  s.window = 0;
  script_stop();
  set_session_record(nullptr);
  s.record = nullptr;
}

}  // namespace

const SessionFacts& session_facts() { return g_facts; }

int script_next(ScriptReader& r) {
  if (!r.file) return -1;
  auto wait = [&r](uint16_t hundredths) {
    if (r.pause && hundredths) r.pause(hundredths);
  };
  for (;;) {
    const int c = std::fgetc(r.file);
    if (c == EOF) return -1;
    if (c != '\n' && c < 0x20 && c != '\t') continue;
    // The first character after a line break (an empty line's CR too)
    // waits for the host.
    if (r.new_line) {
      r.new_line = false;
      if (r.first_break && *r.first_break) {
        *r.first_break = false;
        wait(r.pause_first);
      } else {
        wait(r.pause_between);
      }
    }
    if (c == '\n') {
      r.new_line = true;
      ++r.lines;
      if (r.lines % 8 == 0) wait(r.pause_eighth);
      return '\r';
    }
    return c;
  }
}

int16_t receive_step() {
  Session& s = ses();
  const int16_t got = drv_getc();
  if (got == -1) return -1;
  const uint8_t c = static_cast<uint8_t>(got);
  if (s.display_controls && c < 32) {
    vt_show_control_name(c);
    return c;
  }
  const int column = vt_view().cursor & 0xFF;
  if (column <= 2 && (c == '[' || c == '<') && c == s.previous) {
    s.pending = 0;
    set_shadow_only(true);
    s.previous = 0;
    if (s.family == 0) return c;
  } else {
    s.previous = c;
  }
  vt_put_char(c);
  return c;
}

}  // namespace qn::term

using namespace qn::term;

QN_EXPORT int16_t QWEMUL(uint32_t command_line, uint32_t record_far) {
  Session& s = ses();
  uint8_t* record = qn::mem::ptr(record_far, qn::termrec::BYTES);
  if (!record) return 1;
  s.record = record;
  set_session_record(record);
  g_facts = SessionFacts{};
  // A marker's first character from an earlier session does not pair
  // with this one's first.
  s.previous = 0;
  s.pending = -1;
  if (load_text_tables() != 0) {
    set_session_record(nullptr);
    return 1;
  }
  std::string_view line;
  if (!qn::mem::text_at(command_line, &line)) line = {};
  s.transfer_mode = line.find("/X") != std::string_view::npos;
  s.kermit_mode = line.find("/K") != std::string_view::npos;
  pump_waiting();
  // The platform's queue takes any size: the first one asked for holds.
  const std::string module = module_file_name();
  const char* title = module.find("QUARN") != std::string::npos ? "Quarn VT Session" : "VT Session";
  int16_t option = 0;
  if (module.find("QUARN") != std::string::npos) {
    option = (s.kermit_mode || s.transfer_mode) && qn::termrec::WINDOW_OPTION.get(record) != 0 ? 0 : 1;
    s.window = _CREATEVSIWINDOWEX(title, 0, option);
  } else {
    s.window = _CREATEVSIWINDOW(title, 0);
  }
  std::snprintf(g_facts.title, sizeof g_facts.title, "%s", title);
  g_facts.window_option = option;
  if (s.window == 0) {
    box("Unable to create terminal window");
    set_session_record(nullptr);
    return -1;
  }
  set_terminal_window(s.window);
  int16_t status = 0;
  if (!s.transfer_mode) status = connect(record);
  if (qn::termrec::CONNECTION_KIND.get(record) == 7 && qn::termrec::SERIAL_OPEN_RESULT.get(record) == 0) {
    char line_text[160];
    std::snprintf(line_text, sizeof line_text, "%s %d.\n", text(2, 4), status);
    scr_write_text(line_text, 0, 0);
    key_get_wait();
    end_session();
    return status;
  }
  if (status != 0) {
    report_connection(record, status);
    end_session();
    return status;
  }
  if (!set_up(record)) {
    end_session();
    return status;
  }
  if (s.transfer_mode) {
    const int16_t type = qn::termrec::TERMINAL_TYPE.get(record);
    if (type != 0 && type != 14) _HANDLECOMM();
    run_transfer();
  } else if (s.kermit_mode) {
    run_kermit(command_line);
  } else {
    terminal_loop();
    // The loop's exit puts the cursor home.
    vt_set_cursor(0);
  }
  end_session();
  return status;
}

QN_EXPORT int16_t QWXFER(uint32_t, uint32_t record) {
  static char slash_x[] = "/X";
  static uint32_t far_text = 0;
  if (far_text == 0) far_text = qn::mem::copy_text(slash_x);
  return QWEMUL(far_text, record);
}

QN_EXPORT int16_t QWKERMIT(uint32_t request, uint32_t record) { return QWEMUL(request, record); }

QN_EXPORT int16_t _HANDLECOMM() {
  do {
    _RESET_EVENT_MASK();
  } while (receive_step() != -1);
  return 0;
}
