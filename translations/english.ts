<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>AboutWidget</name>
    <message>
        <source>AboutWidget</source>
        <translation>AboutWidget</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Molvane Fixwright Tool</source>
        <translation>Molvane Fixwright Tool</translation>
    </message>
    <message>
        <source>v2.0.0</source>
        <translation>v2.0.0</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;a href="check update"&gt;&lt;span style=" text-decoration: underline; color:#00aae6;"&gt;Check Update&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;a href="check update"&gt;&lt;span style=" text-decoration: underline; color:#00aae6;"&gt;Check Update&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Molvane Fixwright Tool is a free browser application designed to help computer users repair browser problems. With One-Click Solution, it can help users easily clear browser history and download history, caches, cookies, repair browser home page and search engine modified by malwares, fix registry errors, networking settings and many other problems.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Molvane Fixwright Tool is a free browser application designed to help computer users repair browser problems. With One-Click Solution, it can help users easily clear browser history and download history, caches, cookies, repair browser home page and search engine modified by malwares, fix registry errors, networking settings and many other problems.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Copyright (C) Kestrune Software. All rights reserved.</source>
        <translation>Copyright (C) Kestrune Software. All rights reserved.</translation>
    </message>
</context>
<context>
    <name>Crashwick</name>
    <message>
        <source>had a problem and crashed. We'll try to restore your window when it restarts.</source>
        <translation>had a problem and crashed. We'll try to restore your window when it restarts.</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Restart</translation>
    </message>
</context>
<context>
    <name>Fixwright</name>
    <message>
        <source>More</source>
        <translation>More</translation>
    </message>
</context>
<context>
    <name>FixwrightClass</name>
    <message>
        <source>Fixwright</source>
        <translation>Fixwright</translation>
    </message>
    <message>
        <source>Molvane Fixwright Tool</source>
        <translation>Molvane Fixwright Tool</translation>
    </message>
    <message>
        <source>V2.0</source>
        <translation>V2.0</translation>
    </message>
</context>
<context>
    <name>ItemSetsOverLay</name>
    <message>
        <source>ItemSetsOverLay</source>
        <translation>ItemSetsOverLay</translation>
    </message>
    <message>
        <source>Repair Setting</source>
        <translation>Repair Setting</translation>
    </message>
</context>
<context>
    <name>MoreMenu</name>
    <message>
        <source>Setting</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
</context>
<context>
    <name>MsgBox</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>MsgBox_ui</name>
    <message>
        <source>msgbox</source>
        <translation>msgbox</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p style=" margin-top:0px; margin-bottom:4px;"&gt;&lt;span style=" font-size:10pt; font-weight:600;"&gt;* Depth Repair Download:&lt;/span&gt;&lt;/p&gt;&lt;p style=" margin-top:0px; margin-bottom:2px; margin-left:15px;"&gt;&lt;a href="mqg"&gt;&lt;span style=" text-decoration: underline; color:#00aae6;"&gt;Molvane Quellguard&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;p style=" margin-top:0px; margin-bottom:2px; margin-left:15px;"&gt;&lt;a href="zop"&gt;&lt;span style=" text-decoration: underline; color:#00aae6;"&gt;Zephyrel Optimizer&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p style=" margin-top:0px; margin-bottom:4px;"&gt;&lt;span style=" font-size:10pt; font-weight:600;"&gt;* Depth Repair Download:&lt;/span&gt;&lt;/p&gt;&lt;p style=" margin-top:0px; margin-bottom:2px; margin-left:15px;"&gt;&lt;a href="mqg"&gt;&lt;span style=" text-decoration: underline; color:#00aae6;"&gt;Molvane Quellguard&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;p style=" margin-top:0px; margin-bottom:2px; margin-left:15px;"&gt;&lt;a href="zop"&gt;&lt;span style=" text-decoration: underline; color:#00aae6;"&gt;Zephyrel Optimizer&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
<context>
    <name>RepairItem</name>
    <message>
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>RepairItemWidget</name>
    <message>
        <source>&lt;font color=green&gt;Repairing&lt;/font&gt;</source>
        <translation>&lt;font color=green&gt;Repairing&lt;/font&gt;</translation>
    </message>
    <message>
        <source>&lt;font color=red&gt;Error&lt;/font&gt;</source>
        <translation>&lt;font color=red&gt;Error&lt;/font&gt;</translation>
    </message>
    <message>
        <source>&lt;font color=green&gt;Ok&lt;/font&gt;</source>
        <translation>&lt;font color=green&gt;Ok&lt;/font&gt;</translation>
    </message>
    <message>
        <source>&lt;font color=blue&gt;Skipped&lt;/font&gt;</source>
        <translation>&lt;font color=blue&gt;Skipped&lt;/font&gt;</translation>
    </message>
</context>
<context>
    <name>RepairResultWidget</name>
    <message>
        <source>Results</source>
        <translation>Results</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>User</source>
        <translation>User</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>&lt;div&gt;Successfully repaired &lt;span style="color:#00c805"&gt;%1&lt;/span&gt;, and left &lt;span style="color:#f08c00"&gt;%2&lt;/span&gt; failed for some errors occurred.&lt;/div&gt;</source>
        <translation>&lt;div&gt;Successfully repaired &lt;span style="color:#00c805"&gt;%1&lt;/span&gt;, and left &lt;span style="color:#f08c00"&gt;%2&lt;/span&gt; failed for some errors occurred.&lt;/div&gt;</translation>
    </message>
    <message>
        <source>&lt;div&gt;Successfully repaired &lt;span style="color:#00c805"&gt;%1&lt;/span&gt;&lt;/div&gt;</source>
        <translation>&lt;div&gt;Successfully repaired &lt;span style="color:#00c805"&gt;%1&lt;/span&gt;&lt;/div&gt;</translation>
    </message>
</context>
<context>
    <name>RepairWidget</name>
    <message>
        <source>Initializing...</source>
        <translation>Initializing...</translation>
    </message>
    <message>
        <source>Please wait for a moment, FWT is trying to loading repair modules</source>
        <translation>Please wait for a moment, FWT is trying to loading repair modules</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Select All</translation>
    </message>
    <message>
        <source>&lt;a href="default" style="color:#00aae6"&gt;Default&lt;/a&gt;</source>
        <translation>&lt;a href="default" style="color:#00aae6"&gt;Default&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href="settings" style="color:#00aae6"&gt;Repair Settings&lt;/a&gt;</source>
        <translation>&lt;a href="settings" style="color:#00aae6"&gt;Repair Settings&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;a href="result" style="color:#00aae6"&gt;Latest Results&lt;/a&gt;</source>
        <translation>&lt;a href="result" style="color:#00aae6"&gt;Latest Results&lt;/a&gt;</translation>
    </message>
    <message>
        <source>REPAIR</source>
        <translation>REPAIR</translation>
    </message>
    <message>
        <source>Invalid</source>
        <translation>Invalid</translation>
    </message>
    <message>
        <source>FWT can not detect the browser</source>
        <translation>FWT can not detect the browser</translation>
    </message>
    <message>
        <source>Repair Notice!</source>
        <translation>Repair Notice!</translation>
    </message>
    <message>
        <source>&lt;span&gt;Error Code:%1</source>
        <translation>&lt;span&gt;Error Code:%1</translation>
    </message>
    <message>
        <source>&lt;p&gt;(%1)Please select at least one item to repair.&lt;/p&gt;</source>
        <translation>&lt;p&gt;(%1)Please select at least one item to repair.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;(%1)The repair is user specific, please go to our settings and select at least one user.&lt;/p&gt;</source>
        <translation>&lt;p&gt;(%1)The repair is user specific, please go to our settings and select at least one user.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;(%1)Please close related browser and try again. &lt;a href="KillBrowser" style="color:#ff9600"&gt;Force quit and continue&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p&gt;(%1)Please close related browser and try again. &lt;a href="KillBrowser" style="color:#ff9600"&gt;Force quit and continue&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;(%1)Please close related browser and try again.&lt;/p&gt;</source>
        <translation>&lt;p&gt;(%1)Please close related browser and try again.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;Unknown Error Occurred.&lt;/p&gt;</source>
        <translation>&lt;p&gt;Unknown Error Occurred.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Notice!</source>
        <translation>Notice!</translation>
    </message>
    <message>
        <source>Failed to terminate process: %1</source>
        <translation>Failed to terminate process: %1</translation>
    </message>
    <message>
        <source>Congratulations!</source>
        <translation>Congratulations!</translation>
    </message>
    <message>
        <source>Items selected(%1) are all repaired successfully, Skipped %2.</source>
        <translation>Items selected(%1) are all repaired successfully, Skipped %2.</translation>
    </message>
    <message>
        <source>Oops, Error!</source>
        <translation>Oops, Error!</translation>
    </message>
    <message>
        <source>Items selected(%1) are all failed, Skipped %2.</source>
        <translation>Items selected(%1) are all failed, Skipped %2.</translation>
    </message>
    <message>
        <source>Repaired %1, failed %2, Skipped %3.</source>
        <translation>Repaired %1, failed %2, Skipped %3.</translation>
    </message>
    <message>
        <source>Unknown Error!</source>
        <translation>Unknown Error!</translation>
    </message>
    <message>
        <source>Detail</source>
        <translation>Detail</translation>
    </message>
</context>
<context>
    <name>ResultListItemView</name>
    <message>
        <source>N/A</source>
        <translation>N/A</translation>
    </message>
    <message>
        <source>&lt;span style="color:#00c805"&gt;Repaired&lt;/span&gt;</source>
        <translation>&lt;span style="color:#00c805"&gt;Repaired&lt;/span&gt;</translation>
    </message>
    <message>
        <source>&lt;span style="color:#f08c00"&gt;Error&lt;/span&gt;</source>
        <translation>&lt;span style="color:#f08c00"&gt;Error&lt;/span&gt;</translation>
    </message>
    <message>
        <source>Skipped</source>
        <translation>Skipped</translation>
    </message>
</context>
<context>
    <name>SettingSavingWidget</name>
    <message>
        <source>SettingSavingWidget</source>
        <translation>SettingSavingWidget</translation>
    </message>
    <message>
        <source>Please Waiting save operation completing...</source>
        <translation>Please Waiting save operation completing...</translation>
    </message>
</context>
<context>
    <name>SettingWidget</name>
    <message>
        <source>SettingWidget</source>
        <translation>SettingWidget</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
</TS>
