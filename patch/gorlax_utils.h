// Random names: opt 0 gives 10 characters from digits and both cases of
// letters; opt 1 gives a pronounceable 7-letter name (first letter upper
// case, runs of at most 3 vowels and 2 consonants). The buffer must hold 11
// characters; any other opt leaves it unchanged.
#pragma once

void gorlax_gen_random_string(char* patch_name, int opt);
