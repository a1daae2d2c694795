user_pref("browser.startup.homepage", "http://a/caf\u00e9\ud83d\ude00\x21\q\u12");
user_pref("browser.download.dir", "D:\\Donn\u00e9es");
// comment
user_pref("a\"b", "c\\");
