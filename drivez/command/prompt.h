// The DOS prompt: the PROMPT text with its "$" codes ($p $g $n $d $t $v $_ $e $h $q
// $$ $l $b).
#pragma once
#include <string>

// The prompt as text; "$_" gives CR LF. An empty or missing PROMPT means "$n$g".
std::string render_prompt(const char* prompt);

// "Tue 12-22-2026" and "12:34:56.78" for the clock now (also used by DATE and TIME).
std::string date_text();
