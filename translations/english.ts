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
    <name>BasicChromeSets</name>
    <message>
        <source>Select Browser User</source>
        <translation>Select Browser User</translation>
    </message>
</context>
<context>
    <name>CfgDirChgSetsWidget</name>
    <message>
        <source>Change config files directory:</source>
        <translation>Change config files directory:</translation>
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
    <name>DownloadDirChgSetsWidget</name>
    <message>
        <source>DownloadDirChgSetsWidget</source>
        <translation>DownloadDirChgSetsWidget</translation>
    </message>
    <message>
        <source>Download file save directory:</source>
        <translation>Download file save directory:</translation>
    </message>
</context>
<context>
    <name>FWUiManager</name>
    <message>
        <source>Settings Not Applied!</source>
        <translation>Settings Not Applied!</translation>
    </message>
</context>
<context>
    <name>Fixwright</name>
    <message>
        <source>More</source>
        <translation>More</translation>
    </message>
    <message>
        <source>Fixwright is still finishing a repair and closing.
Please start it again once it has ended.</source>
        <translation>Fixwright is still finishing a repair and closing.
Please start it again once it has ended.</translation>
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
    <name>HomePageSetsWidget</name>
    <message>
        <source>HomePageSetsWidget</source>
        <translation>HomePageSetsWidget</translation>
    </message>
    <message>
        <source>Set firefox home page:</source>
        <translation>Set firefox home page:</translation>
    </message>
    <message>
        <source>when start firefox:</source>
        <translation>when start firefox:</translation>
    </message>
    <message>
        <source>Firefox Home Page:</source>
        <translation>Firefox Home Page:</translation>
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
    <name>ListViewItemWidget</name>
    <message>
        <source>ListViewItemWidget</source>
        <translation>ListViewItemWidget</translation>
    </message>
    <message>
        <source>By Kestrune</source>
        <translation>By Kestrune</translation>
    </message>
    <message>
        <source>Buy Now</source>
        <translation>Buy Now</translation>
    </message>
    <message>
        <source>+ Users</source>
        <translation>+ Users</translation>
    </message>
</context>
<context>
    <name>MachineFolderDialog</name>
    <message>
        <source>Choose a folder</source>
        <translation>Choose a folder</translation>
    </message>
    <message>
        <source>Folder:</source>
        <translation>Folder:</translation>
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
    <name>QObject</name>
    <message>
        <source>Google Chrome</source>
        <translation>Google Chrome</translation>
    </message>
    <message>
        <source>Firefox</source>
        <translation>Firefox</translation>
    </message>
    <message>
        <source>Mozilla Firefox</source>
        <translation>Mozilla Firefox</translation>
    </message>
    <message>
        <source>Internet Explorer</source>
        <translation>Internet Explorer</translation>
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
    <name>RepairItemStartPageSetsUI</name>
    <message>
        <source>On startup</source>
        <translation>On startup</translation>
    </message>
    <message>
        <source>Open the New Tab page</source>
        <translation>Open the New Tab page</translation>
    </message>
    <message>
        <source>Continue where you left off</source>
        <translation>Continue where you left off</translation>
    </message>
    <message>
        <source>Open a specific page or set of pages.(Split with ';')</source>
        <translation>Open a specific page or set of pages.(Split with ';')</translation>
    </message>
</context>
<context>
    <name>RepairItemUserDataDirSets</name>
    <message>
        <source>User data directory</source>
        <translation>User data directory</translation>
    </message>
    <message>
        <source>Move to:</source>
        <translation>Move to:</translation>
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
    <message>
        <source>Not everything was repaired!</source>
        <translation>Not everything was repaired!</translation>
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
    <message>
        <source>&lt;span style="color:#f08c00"&gt;Not repaired&lt;/span&gt;</source>
        <translation>&lt;span style="color:#f08c00"&gt;Not repaired&lt;/span&gt;</translation>
    </message>
</context>
<context>
    <name>SearchEngineChgSetsWidget</name>
    <message>
        <source>SearchEngineChgSetsWidget</source>
        <translation>SearchEngineChgSetsWidget</translation>
    </message>
    <message>
        <source>Select default search engine:</source>
        <translation>Select default search engine:</translation>
    </message>
    <message>
        <source>Change to:</source>
        <translation>Change to:</translation>
    </message>
</context>
<context>
    <name>SettingPage</name>
    <message>
        <source>Please close the browser and apply the settings again.</source>
        <translation>Please close the browser and apply the settings again.</translation>
    </message>
    <message>
        <source>Please close %1 and apply the settings again.</source>
        <translation>Please close %1 and apply the settings again.</translation>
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
<context>
    <name>ShopmerePage</name>
    <message>
        <source>Molvane Online Store</source>
        <translation>Molvane Online Store</translation>
    </message>
</context>
<context>
    <name>ShopmereWidget</name>
    <message>
        <source>Molvane Online Store</source>
        <translation>Molvane Online Store</translation>
    </message>
    <message>
        <source>Kestrune Online Store - Shop Online for Kestrune</source>
        <translation>Kestrune Online Store - Shop Online for Kestrune</translation>
    </message>
    <message>
        <source>Network failure</source>
        <translation>Network failure</translation>
    </message>
    <message>
        <source>Please check your computer's network</source>
        <translation>Please check your computer's network</translation>
    </message>
</context>
<context>
    <name>TapwellScanWidget</name>
    <message>
        <source>Browser Not Installed</source>
        <translation>Browser Not Installed</translation>
    </message>
    <message>
        <source>Repair Cancled</source>
        <translation>Repair Cancled</translation>
    </message>
</context>
<context>
    <name>TapwellWidget</name>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Fixwright Tool can repair your browser problems with one-click solution (Internet Explorer,Firefox,Google Chrome supported).&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Fixwright Tool can repair your browser problems with one-click solution (Internet Explorer,Firefox,Google Chrome supported).&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Repair</source>
        <translation>Repair</translation>
    </message>
    <message>
        <source>Default Browser:</source>
        <translation>Default Browser:</translation>
    </message>
    <message>
        <source>Default DNS:</source>
        <translation>Default DNS:</translation>
    </message>
    <message>
        <source>Quick Repairing...</source>
        <translation>Quick Repairing...</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Fixwright Finished!</source>
        <translation>Fixwright Finished!</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Your browsers were repaired sucessfully! We highly recommend you to download and install a system protection tool to give your PC much more protection.&lt;a href="url"&gt;&lt;span style=" text-decoration: underline; color:#00aae6;"&gt;Learn More&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Your browsers were repaired sucessfully! We highly recommend you to download and install a system protection tool to give your PC much more protection.&lt;a href="url"&gt;&lt;span style=" text-decoration: underline; color:#00aae6;"&gt;Learn More&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Finish</translation>
    </message>
    <message>
        <source>FWT is rapairing your browser now</source>
        <translation>FWT is rapairing your browser now</translation>
    </message>
    <message>
        <source>Fixwright Tool is rapairing your browser now, please stop reparing before you leave current page!</source>
        <translation>Fixwright Tool is rapairing your browser now, please stop reparing before you leave current page!</translation>
    </message>
    <message>
        <source>Default DNS Setting</source>
        <translation>Default DNS Setting</translation>
    </message>
    <message>
        <source>Google DNS</source>
        <translation>Google DNS</translation>
    </message>
    <message>
        <source>OpenDNS</source>
        <translation>OpenDNS</translation>
    </message>
    <message>
        <source>OpenDNS Family</source>
        <translation>OpenDNS Family</translation>
    </message>
    <message>
        <source>Norton DNS</source>
        <translation>Norton DNS</translation>
    </message>
    <message>
        <source>Comodo Secure</source>
        <translation>Comodo Secure</translation>
    </message>
    <message>
        <source>Scrublt DNS</source>
        <translation>Scrublt DNS</translation>
    </message>
    <message>
        <source>DNS Advantage</source>
        <translation>DNS Advantage</translation>
    </message>
    <message>
        <source>Last Repair Time:%1</source>
        <translation>Last Repair Time:%1</translation>
    </message>
    <message>
        <source>Fixwright Tool can repair your browser problems.</source>
        <translation>Fixwright Tool can repair your browser problems.</translation>
    </message>
    <message>
        <source>Attention! &lt;font style="font-weight:bold;font-size:28px;" color=#ee8c00&gt;%1&lt;/font&gt; days without checking your browsers!</source>
        <translation>Attention! &lt;font style="font-weight:bold;font-size:28px;" color=#ee8c00&gt;%1&lt;/font&gt; days without checking your browsers!</translation>
    </message>
    <message>
        <source>Internet Explorer</source>
        <translation>Internet Explorer</translation>
    </message>
    <message>
        <source>Google Chrome</source>
        <translation>Google Chrome</translation>
    </message>
    <message>
        <source>Mozilla Firefox</source>
        <translation>Mozilla Firefox</translation>
    </message>
    <message>
        <source>Fixwright Tool can repair your browser's problem.</source>
        <translation>Fixwright Tool can repair your browser's problem.</translation>
    </message>
    <message>
        <source>No Default Browser</source>
        <translation>No Default Browser</translation>
    </message>
    <message>
        <source>&lt;font  style="font-weight:bold;font-size:16px;" color=#f08c00&gt;%1&lt;/font&gt; items to be repaired</source>
        <translation>&lt;font  style="font-weight:bold;font-size:16px;" color=#f08c00&gt;%1&lt;/font&gt; items to be repaired</translation>
    </message>
    <message>
        <source>Repair IE:</source>
        <translation>Repair IE:</translation>
    </message>
    <message>
        <source>Repair Chrome:</source>
        <translation>Repair Chrome:</translation>
    </message>
    <message>
        <source>Repair Firefox:</source>
        <translation>Repair Firefox:</translation>
    </message>
    <message>
        <source>&lt;font style="font-weight:bold;font-size:16px;" color=#f08c00&gt;%1&lt;/font&gt; items to be repaired</source>
        <translation>&lt;font style="font-weight:bold;font-size:16px;" color=#f08c00&gt;%1&lt;/font&gt; items to be repaired</translation>
    </message>
    <message>
        <source>Browser is running</source>
        <translation>Browser is running</translation>
    </message>
    <message>
        <source>&lt;font style="font-weight:bold;font-size:16px;" color=#00c805&gt;%1&lt;/font&gt; items repaired</source>
        <translation>&lt;font style="font-weight:bold;font-size:16px;" color=#00c805&gt;%1&lt;/font&gt; items repaired</translation>
    </message>
    <message>
        <source>&lt;font style="font-weight:bold;font-size:16px;text-decoration:underline;" color=#00c805&gt;%1&lt;/font&gt; items repaired</source>
        <translation>&lt;font style="font-weight:bold;font-size:16px;text-decoration:underline;" color=#00c805&gt;%1&lt;/font&gt; items repaired</translation>
    </message>
    <message>
        <source>No Item Selected!</source>
        <translation>No Item Selected!</translation>
    </message>
    <message>
        <source>The DNS setting could not be restored.</source>
        <translation>The DNS setting could not be restored.</translation>
    </message>
    <message>
        <source>An unreadable adapter's DNS was left as it is.</source>
        <translation>An unreadable adapter's DNS was left as it is.</translation>
    </message>
    <message numerus="yes">
        <source>%1 and %n more</source>
        <translation><numerusform>%1 and %n more</numerusform><numerusform>%1 and %n more</numerusform></translation></message>
    <message>
        <source>The DNS setting could not be restored on %1.</source>
        <translation>The DNS setting could not be restored on %1.</translation>
    </message>
    <message>
        <source>DNS not restored on %1; restored on %2.</source>
        <translation>DNS not restored on %1; restored on %2.</translation>
    </message>
    <message>
        <source>Chrome</source>
        <translation>Chrome</translation>
    </message>
    <message>
        <source>Firefox</source>
        <translation>Firefox</translation>
    </message>
    <message>
        <source>Repair Cancled</source>
        <translation>Repair Cancled</translation>
    </message>
    <message>
        <source>Opps! Nothing Repaired.</source>
        <translation>Opps! Nothing Repaired.</translation>
    </message>
    <message>
        <source>Not everything was repaired!</source>
        <translation>Not everything was repaired!</translation>
    </message>
    <message>
        <source>Repaired %1, failed %2, Skipped %3.</source>
        <translation>Repaired %1, failed %2, Skipped %3.</translation>
    </message>
    <message>
        <source>Not repaired while running: %1.</source>
        <translation>Not repaired while running: %1.</translation>
    </message>
    <message>
        <source>Click a browser to see its results.</source>
        <translation>Click a browser to see its results.</translation>
    </message>
    <message>
        <source>No browser to repair!</source>
        <translation>No browser to repair!</translation>
    </message>
</context>
<context>
    <name>downloadsets</name>
    <message>
        <source>Set IE Download Directory</source>
        <translation>Set IE Download Directory</translation>
    </message>
</context>
<context>
    <name>favoritesets</name>
    <message>
        <source>Set IE Favorite Directory</source>
        <translation>Set IE Favorite Directory</translation>
    </message>
</context>
<context>
    <name>firefox_items::BrowserCache</name>
    <message>
        <source>Clear Browser Caches</source>
        <translation>Clear Browser Caches</translation>
    </message>
</context>
<context>
    <name>firefox_items::Browsinghistory</name>
    <message>
        <source>Clear Browser History and Download History</source>
        <translation>Clear Browser History and Download History</translation>
    </message>
</context>
<context>
    <name>firefox_items::CfgDirChgSetsWidget</name>
    <message>
        <source>choose new config dir</source>
        <translation>choose new config dir</translation>
    </message>
</context>
<context>
    <name>firefox_items::ChangeCfgDir</name>
    <message>
        <source>Change Firefox Config Dirctory</source>
        <translation>Change Firefox Config Dirctory</translation>
    </message>
    <message>
        <source>Program failed when moving config files.</source>
        <translation>Program failed when moving config files.</translation>
    </message>
    <message>
        <source>Inputed new config directory is invalid.</source>
        <translation>Inputed new config directory is invalid.</translation>
    </message>
</context>
<context>
    <name>firefox_items::ChangeDownloadDir</name>
    <message>
        <source>Change Download Directory</source>
        <translation>Change Download Directory</translation>
    </message>
    <message>
        <source>Program failed when setting value to config files</source>
        <translation>Program failed when setting value to config files</translation>
    </message>
    <message>
        <source>Inputed download directory is invalid.</source>
        <translation>Inputed download directory is invalid.</translation>
    </message>
</context>
<context>
    <name>firefox_items::ChangeSearchEngine</name>
    <message>
        <source>Change Search Engine</source>
        <translation>Change Search Engine</translation>
    </message>
</context>
<context>
    <name>firefox_items::Cookies</name>
    <message>
        <source>Clear Browser Cookies</source>
        <translation>Clear Browser Cookies</translation>
    </message>
</context>
<context>
    <name>firefox_items::DownloadDirChgSetsWidget</name>
    <message>
        <source>choose new config dir</source>
        <translation>choose new config dir</translation>
    </message>
</context>
<context>
    <name>firefox_items::FlashCrash</name>
    <message>
        <source>Fix Flash Crash Problem</source>
        <translation>Fix Flash Crash Problem</translation>
    </message>
</context>
<context>
    <name>firefox_items::FlashPlayProblem</name>
    <message>
        <source>Repair Flash Player Macroblocking</source>
        <translation>Repair Flash Player Macroblocking</translation>
    </message>
</context>
<context>
    <name>firefox_items::GPUacceleration</name>
    <message>
        <source>Close GPU Acceleration</source>
        <translation>Close GPU Acceleration</translation>
    </message>
</context>
<context>
    <name>firefox_items::HomePageSetsWidget</name>
    <message>
        <source>open home page</source>
        <translation>open home page</translation>
    </message>
    <message>
        <source>open blank page</source>
        <translation>open blank page</translation>
    </message>
    <message>
        <source>open lastest pages and windows</source>
        <translation>open lastest pages and windows</translation>
    </message>
</context>
<context>
    <name>firefox_items::MaliciousLink</name>
    <message>
        <source>Remove Firefox's Shortcut Related Malicious Links</source>
        <translation>Remove Firefox's Shortcut Related Malicious Links</translation>
    </message>
</context>
<context>
    <name>firefox_items::SetHomePage</name>
    <message>
        <source>Set Firefox Home Page</source>
        <translation>Set Firefox Home Page</translation>
    </message>
</context>
<context>
    <name>homepagesets</name>
    <message>
        <source>Repair IE HomePage To:</source>
        <translation>Repair IE HomePage To:</translation>
    </message>
</context>
<context>
    <name>ns_ie::BHO</name>
    <message>
        <source>Remove BHO</source>
        <translation>Remove BHO</translation>
    </message>
</context>
<context>
    <name>ns_ie::ContentAdvisor</name>
    <message>
        <source>Content Advisor</source>
        <translation>Content Advisor</translation>
    </message>
</context>
<context>
    <name>ns_ie::Cookies</name>
    <message>
        <source>Clear Browser Cookies</source>
        <translation>Clear Browser Cookies</translation>
    </message>
    <message>
        <source>Some cookies could not be deleted.</source>
        <translation>Some cookies could not be deleted.</translation>
    </message>
    <message>
        <source>The cookies folder is not Internet Explorer's own, nothing deleted.</source>
        <translation>The cookies folder is not Internet Explorer's own, nothing deleted.</translation>
    </message>
</context>
<context>
    <name>ns_ie::Download</name>
    <message>
        <source>Change Download Directory</source>
        <translation>Change Download Directory</translation>
    </message>
    <message>
        <source>Directory not valid.</source>
        <translation>Directory not valid.</translation>
    </message>
    <message>
        <source>Directory not set.</source>
        <translation>Directory not set.</translation>
    </message>
    <message>
        <source>Access Denied.</source>
        <translation>Access Denied.</translation>
    </message>
</context>
<context>
    <name>ns_ie::Favorite</name>
    <message>
        <source>Set Favorite Directory</source>
        <translation>Set Favorite Directory</translation>
    </message>
    <message>
        <source>Directory not valid.</source>
        <translation>Directory not valid.</translation>
    </message>
    <message>
        <source>Access Denied.</source>
        <translation>Access Denied.</translation>
    </message>
</context>
<context>
    <name>ns_ie::FileAssociation</name>
    <message>
        <source>Repair File Association</source>
        <translation>Repair File Association</translation>
    </message>
</context>
<context>
    <name>ns_ie::History</name>
    <message>
        <source>Clear Browser History</source>
        <translation>Clear Browser History</translation>
    </message>
    <message>
        <source>MRU not cleared;</source>
        <translation>MRU not cleared;</translation>
    </message>
    <message>
        <source>TypedUrls not cleared;</source>
        <translation>TypedUrls not cleared;</translation>
    </message>
    <message>
        <source>history recode not cleared;</source>
        <translation>history recode not cleared;</translation>
    </message>
    <message>
        <source>Removing history files.</source>
        <translation>Removing history files.</translation>
    </message>
    <message>
        <source>Removing history related TypedUrls.</source>
        <translation>Removing history related TypedUrls.</translation>
    </message>
    <message>
        <source>Removing history related RunMRU.</source>
        <translation>Removing history related RunMRU.</translation>
    </message>
    <message>
        <source>history folder is not Internet Explorer's own, nothing deleted;</source>
        <translation>history folder is not Internet Explorer's own, nothing deleted;</translation>
    </message>
</context>
<context>
    <name>ns_ie::HomePage</name>
    <message>
        <source>Repair Home Page</source>
        <translation>Repair Home Page</translation>
    </message>
    <message>
        <source>Access the registry errors</source>
        <translation>Access the registry errors</translation>
    </message>
</context>
<context>
    <name>ns_ie::IEDesktopIcon</name>
    <message>
        <source>Repair IE Desktop Icon</source>
        <translation>Repair IE Desktop Icon</translation>
    </message>
</context>
<context>
    <name>ns_ie::IEPath</name>
    <message>
        <source>Restore IEXPLORE App Path</source>
        <translation>Restore IEXPLORE App Path</translation>
    </message>
</context>
<context>
    <name>ns_ie::IESecurityOptions</name>
    <message>
        <source>Restore Default IE Security Option</source>
        <translation>Restore Default IE Security Option</translation>
    </message>
</context>
<context>
    <name>ns_ie::ImageFileExecutionOptions</name>
    <message>
        <source>Fix Image File Execution Options</source>
        <translation>Fix Image File Execution Options</translation>
    </message>
    <message>
        <source>Avoiding Image File Execution hijacking.</source>
        <translation>Avoiding Image File Execution hijacking.</translation>
    </message>
</context>
<context>
    <name>ns_ie::InternetOptions</name>
    <message>
        <source>Repair Internet Options</source>
        <translation>Repair Internet Options</translation>
    </message>
</context>
<context>
    <name>ns_ie::Legalnotice</name>
    <message>
        <source>Repair Error Notice before logging in Computer</source>
        <translation>Repair Error Notice before logging in Computer</translation>
    </message>
</context>
<context>
    <name>ns_ie::LinksFolderName</name>
    <message>
        <source>Repair Links Folder Name for IE 6</source>
        <translation>Repair Links Folder Name for IE 6</translation>
    </message>
</context>
<context>
    <name>ns_ie::MaliciousLink</name>
    <message>
        <source>Remove IE's Shortcut Related Malicious Links</source>
        <translation>Remove IE's Shortcut Related Malicious Links</translation>
    </message>
</context>
<context>
    <name>ns_ie::MenuExt</name>
    <message>
        <source>Clear Internet Explorer Context Menu</source>
        <translation>Clear Internet Explorer Context Menu</translation>
    </message>
</context>
<context>
    <name>ns_ie::ProtocolDefaults</name>
    <message>
        <source>Repair IE Related Protocol Defaults</source>
        <translation>Repair IE Related Protocol Defaults</translation>
    </message>
</context>
<context>
    <name>ns_ie::SearchEngine</name>
    <message>
        <source>Reset IE Search Engine</source>
        <translation>Reset IE Search Engine</translation>
    </message>
</context>
<context>
    <name>ns_ie::TitleBar</name>
    <message>
        <source>Fix the IE TitleBar</source>
        <translation>Fix the IE TitleBar</translation>
    </message>
    <message>
        <source>Restore IExplorer Window Title Text.</source>
        <translation>Restore IExplorer Window Title Text.</translation>
    </message>
    <message>
        <source>Access the registry error.</source>
        <translation>Access the registry error.</translation>
    </message>
</context>
<context>
    <name>ns_ie::UnlockRegedit</name>
    <message>
        <source>Unlock Regedit</source>
        <translation>Unlock Regedit</translation>
    </message>
</context>
<context>
    <name>ns_ie::WinSockLSP</name>
    <message>
        <source>Reset Socket Layered Service Provider</source>
        <translation>Reset Socket Layered Service Provider</translation>
    </message>
    <message>
        <source>Reset WinSockLSP, avoid Browser hijacking and fix some network problems.</source>
        <translation>Reset WinSockLSP, avoid Browser hijacking and fix some network problems.</translation>
    </message>
</context>
<context>
    <name>ns_repair::Cookies</name>
    <message>
        <source>Clear Browser Cookies</source>
        <translation>Clear Browser Cookies</translation>
    </message>
</context>
<context>
    <name>ns_repair::History</name>
    <message>
        <source>Clear Browser History</source>
        <translation>Clear Browser History</translation>
    </message>
</context>
<context>
    <name>ns_repair::MaliciousLink</name>
    <message>
        <source>Remove Chrome's Shortcut Related Malicious Links</source>
        <translation>Remove Chrome's Shortcut Related Malicious Links</translation>
    </message>
</context>
<context>
    <name>ns_repair::NetworkActionPredictor</name>
    <message>
        <source>Clear Network Action Predictor</source>
        <translation>Clear Network Action Predictor</translation>
    </message>
</context>
<context>
    <name>ns_repair::Shortcuts</name>
    <message>
        <source>Remove Shortcuts</source>
        <translation>Remove Shortcuts</translation>
    </message>
</context>
<context>
    <name>ns_repair::StartPage</name>
    <message>
        <source>Repair Start Page</source>
        <translation>Repair Start Page</translation>
    </message>
</context>
<context>
    <name>ns_repair::TopSites</name>
    <message>
        <source>Clear Top Sites</source>
        <translation>Clear Top Sites</translation>
    </message>
</context>
<context>
    <name>ns_repair::UserDataDir</name>
    <message>
        <source>Move User Data Directory</source>
        <translation>Move User Data Directory</translation>
    </message>
    <message>
        <source>Move your user data to another directory to free up disk space of C:</source>
        <translation>Move your user data to another directory to free up disk space of C:</translation>
    </message>
    <message>
        <source>Failed to read original links</source>
        <translation>Failed to read original links</translation>
    </message>
    <message>
        <source>Failed to delete original links</source>
        <translation>Failed to delete original links</translation>
    </message>
    <message>
        <source>Failed to backup files</source>
        <translation>Failed to backup files</translation>
    </message>
    <message>
        <source>Failed to create new links</source>
        <translation>Failed to create new links</translation>
    </message>
    <message>
        <source>Failed to move data</source>
        <translation>Failed to move data</translation>
    </message>
    <message>
        <source>Invalid User</source>
        <translation>Invalid User</translation>
    </message>
    <message>
        <source>Directory not set</source>
        <translation>Directory not set</translation>
    </message>
    <message>
        <source>Incorrect Directory</source>
        <translation>Incorrect Directory</translation>
    </message>
    <message>
        <source>Clean backup error</source>
        <translation>Clean backup error</translation>
    </message>
    <message>
        <source>Move File: %1</source>
        <translation>Move File: %1</translation>
    </message>
</context>
<context>
    <name>ns_repair::WebData</name>
    <message>
        <source>Clean Web Data</source>
        <translation>Clean Web Data</translation>
    </message>
</context>
<context>
    <name>searchenginesets</name>
    <message>
        <source>Select IE search engine</source>
        <translation>Select IE search engine</translation>
    </message>
</context>
<context>
    <name>titlebarsets</name>
    <message>
        <source>Set IE TitleBar Text</source>
        <translation>Set IE TitleBar Text</translation>
    </message>
</context>
</TS>
