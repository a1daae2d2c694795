user_pref("a", 1);
user_pref ("b", 2);
USER_PREF("c", "x); y");
user_pref("d", "\"q\"")