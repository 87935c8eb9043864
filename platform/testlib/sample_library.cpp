// A small shared library that the loader tests open.

extern "C" {

__attribute__((visibility("default"))) int zorv_sample_answer(int x) { return x * 2 + 1; }

__attribute__((visibility("default"))) extern const char zorv_sample_text[];
const char zorv_sample_text[] = "Ирвень";
}
