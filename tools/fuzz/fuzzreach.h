#pragma once

// How often a fuzz target's input reached the code under test, so that the
// corpus replay fails a seed that never got there: a request refused before
// it was sent, an input the target drops before its parser. No Qt, so that
// every target can count.
namespace fuzzreach {

// Called where the input enters the parser, or where a request's handler
// takes the answer to its reader (an answer delivered but never read does
// not count).
void reached();

// How often one input reaches it in this target: 1 unless set (set it in
// LLVMFuzzerInitialize). The corpus replay fails every seed that reaches it
// fewer times.
void expectPerInput(int times);
int expectedPerInput();

// How often it was reached since the process started.
long long count();

} // namespace fuzzreach
