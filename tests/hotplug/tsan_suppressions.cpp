// Under ThreadSanitizer: the test bed's own threads hand things over inside
// GLib, which the sanitizer does not see (those libraries are not
// instrumented), so the hand-overs look like races. Nothing of the tool's
// code is suppressed. The sanitizer asks for this function when it starts.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\n"
         "race:libgobject-2.0.so\n"
         "race:libumockdev.so\n";
}
