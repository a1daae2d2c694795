<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>MoreMenu</name>
    <message>
        <source>Setting</source>
        <translation>Ship&apos;s Orders</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Ship&apos;s Log</translation>
    </message>
</context>
</TS>
