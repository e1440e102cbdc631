// Dialog and control identifiers of in_ayx.dll's resources.
#pragma once

#define IDD_INFOBOX 101
#define IDD_ABOUT 102
#define IDD_PREFS 116

// Preferences
#define IDC_ST_ABC 1100
#define IDC_ST_ACB 1101
#define IDC_ST_BAC 1102
#define IDC_ST_BCA 1103
#define IDC_ST_CAB 1104
#define IDC_ST_CBA 1105
#define IDC_ST_MONO 1106
#define IDC_ST_DEFAULT 1107
#define IDC_RATE_CUSTOM 1130
#define IDC_RATE_44100 1131
#define IDC_RATE_22050 1132
#define IDC_RATE_11025 1133
#define IDC_RATE_EDIT 1150
#define IDC_CHIP_DEFAULT 1138
#define IDC_CHIP_AY 1139
#define IDC_CHIP_YM 1140
#define IDC_PRIORITY 1118
#define IDC_BPS16 1111
#define IDC_BPS8 1112
#define IDC_CFREQ 1116
#define IDC_PFREQ 1117
#define IDC_TITLE 1120
#define IDC_FADER 1119
#define IDC_AMP_A 1201
#define IDC_AMP_B 1202
#define IDC_AMP_C 1203
#define IDC_AMP_M 1200
#define IDC_LBL_A 1215
#define IDC_LBL_B 1216
#define IDC_LBL_C 1217
#define IDC_LBL_M 1115
#define IDC_REPEAT 1300
#define IDC_SURROUND 1114

// Info box
#define IDC_SAVE 1090
#define IDC_CLEAR 1099
#define IDC_PATH 1084
#define IDC_I_TITLE 1078
#define IDC_I_FROM 1081
#define IDC_I_ARTIST 1079
#define IDC_I_YEAR 1088
#define IDC_I_TRACKER 1087
#define IDC_I_MODE 1080
#define IDC_I_PFREQ 1082
#define IDC_I_LOOP 1085
#define IDC_I_CFREQ 1083
#define IDC_I_FACTS 1086
#define IDC_I_COMMENT 1089
