// The terminal menu: short words on standard input toggle notes by number,
// switch the generator, set three SineGrass values and control the recorder.
#pragma once

void gorlax_terminal_menu();
int evaluate_str(const char* val, int size);
int stripnl(char* val, int size);
void cleanput();
int terminal_readin_int(char* val, const int size, int* iv);
int terminal_readin_float(char* val, const int size, float* fv);
void gorlax_terminal_print_menu();
void gorlax_terminal_print_submenu();
