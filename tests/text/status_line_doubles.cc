// The message line as this module's tests see it: every text recorded in
// message_log, answers taken from its queue.
#include "file_fixture.hh"
#include "text/pending_status_line.hh"

void show_message(const char* text) { message_log.shown.push_back(text); }
void error_message(const char* text) { message_log.errors.push_back(text); }
void message_aborted() { ++message_log.aborted; }
char read_answer() {
    if (message_log.answers.empty()) return 'N';
    char c = message_log.answers.front();
    message_log.answers.pop_front();
    return c;
}
