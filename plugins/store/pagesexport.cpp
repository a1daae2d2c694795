// The Shopmere page plug-in is not built yet: it exports no pages, so the shell skips it.
