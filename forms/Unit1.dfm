object Form1: TForm1
  Left = 406
  Top = 238
  BorderStyle = bsDialog
  Caption = 'Form1'
  ClientHeight = 291
  ClientWidth = 609
  Color = clBtnFace
  Font.Charset = ANSI_CHARSET
  Font.Color = clWindowText
  Font.Height = -12
  Font.Name = '굴림'
  Font.Style = []
  OldCreateOrder = False
  Position = poScreenCenter
  PixelsPerInch = 96
  TextHeight = 12
  object QLXImageButton1: TQLXImageButton
    Left = 118
    Top = 194
    Width = 69
    Height = 37
    CheckBoxButton = False
    Checked = False
    AutoSize = True
    Center = False
    Transparent = False
    Glyph.Data = {file '../resources/QLXImageButton1.Glyph.bmp'}
    GlyphDown.Data = {file '../resources/QLXImageButton1.GlyphDown.bmp'}
  end
  object QLXImageButton2: TQLXImageButton
    Left = 208
    Top = 192
    Width = 80
    Height = 60
    CheckBoxButton = False
    Checked = False
    AutoSize = True
    Center = False
    Transparent = False
    Glyph.Data = {file '../resources/QLXImageButton2.Glyph.bmp'}
    GlyphDown.Data = {file '../resources/QLXImageButton2.GlyphDown.bmp'}
    GlyphOver.Data = {file '../resources/QLXImageButton2.GlyphOver.bmp'}
    OnClick = QLXImageButton2Click
  end
  object QLXImageButton3: TQLXImageButton
    Left = 97
    Top = 66
    Width = 60
    Height = 30
    CheckBoxButton = True
    Checked = False
    AutoSize = True
    Center = False
    Transparent = False
    Glyph.Data = {file '../resources/QLXImageButton3.Glyph.bmp'}
    GlyphDown.Data = {file '../resources/QLXImageButton3.GlyphDown.bmp'}
    OnClick = QLXImageButton3Click
  end
  object QLXImageButton8: TQLXImageButton
    Left = 176
    Top = 64
    Width = 40
    Height = 40
    CheckBoxButton = True
    Checked = True
    AutoSize = True
    Center = False
    Transparent = False
    Glyph.Data = {file '../resources/QLXImageButton8.Glyph.bmp'}
    GlyphDown.Data = {file '../resources/QLXImageButton8.GlyphDown.bmp'}
  end
  object QLXImageButton9: TQLXImageButton
    Left = 232
    Top = 64
    Width = 40
    Height = 40
    CheckBoxButton = True
    Checked = False
    AutoSize = True
    Center = False
    Transparent = True
    Glyph.Data = {file '../resources/QLXImageButton9.Glyph.bmp'}
    GlyphDown.Data = {file '../resources/QLXImageButton9.GlyphDown.bmp'}
  end
  object Label1: TLabel
    Left = 16
    Top = 32
    Width = 261
    Height = 16
    Caption = 'CheckBox                      투명  '
    Font.Charset = ANSI_CHARSET
    Font.Color = clWindowText
    Font.Height = -16
    Font.Name = '굴림'
    Font.Style = [fsBold]
    ParentFont = False
  end
  object Label2: TLabel
    Left = 16
    Top = 152
    Width = 270
    Height = 16
    Caption = 'ImageButton   2-Image,  3-Image'
    Font.Charset = ANSI_CHARSET
    Font.Color = clWindowText
    Font.Height = -16
    Font.Name = '굴림'
    Font.Style = [fsBold]
    ParentFont = False
  end
  object Edit1: TEdit
    Left = 16
    Top = 72
    Width = 65
    Height = 20
    ImeName = 'Microsoft Office IME 2007'
    TabOrder = 0
    Text = 'Edit1'
  end
  object Memo1: TMemo
    Left = 312
    Top = 8
    Width = 281
    Height = 273
    ImeName = 'Microsoft Office IME 2007'
    Lines.Strings = (
      ''
      ''
      ''
      ''
      '  몇 줄 안되는 데... 거의 8시간 코팅한 것 같네요... '
      ''
      ' Test를 제대로 못헀습니다.'
      ''
      ' 쓸만한지...  저도 사용해 봐야 압니다.'
      ''
      ' 버그 모이면 알려 주십시오... 감사합니다.'
      ''
      '                           부산에서   Mirol  Kavrin  ^^')
    TabOrder = 1
  end
end
