// A library in the plug-in folder that exports no pages: the host must skip it silently.
extern "C" int helmrigTestNothingHere()
{
    return 0;
}
