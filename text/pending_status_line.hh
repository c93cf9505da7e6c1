// The message line operations this module reports through; they come with
// the status line module, whose header replaces this one.
#pragma once

void show_message(const char* text);
void error_message(const char* text);
void message_aborted();
char read_answer();
